/* SPDX-License-Identifier: MIT */
/* The edit lock: an exclusive flock on the file under edit, waited for
 * within a bound, with a word to the user when the wait is long that names
 * the process holding it when the system tells. */
#include <errno.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include "file_lock.h"

/* How often a blocked flock is interrupted to look at the clock. */
#define LOCK_TICK_US 100000

static void on_tick(int signal_number)
{
    (void)signal_number;
}

static void set_ticks(long interval_us)
{
    struct itimerval timer;

    memset(&timer, 0, sizeof timer);
    timer.it_interval.tv_usec = interval_us;
    timer.it_value.tv_usec = interval_us;
    setitimer(ITIMER_REAL, &timer, NULL);
}

/* "process PID of user NAME" for a running process that holds a flock on
 * the file of fd, from /proc/locks, or null when none can be named
 * (g_free). A line there reads "N: FLOCK ADVISORY WRITE PID
 * MAJOR:MINOR:INODE ...", device numbers in hexadecimal; "N: -> ..." is a
 * waiter. */
static char *lock_holder(int fd)
{
    char *locks = NULL, *line, *next;
    struct stat file, process;
    char *holder = NULL;

    if (fstat(fd, &file) != 0 || !g_file_get_contents("/proc/locks", &locks, NULL, NULL))
        return NULL;
    for (line = locks; line != NULL && holder == NULL; line = next) {
        char kind[16], mode[16], access[16], path[64];
        unsigned major_number, minor_number;
        unsigned long long inode;
        long pid;

        next = strchr(line, '\n');
        if (next != NULL)
            *next++ = '\0';
        if (strstr(line, "->") != NULL ||
            sscanf(line, "%*[^:]: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid,
                   &major_number, &minor_number, &inode) != 7 ||
            strcmp(kind, "FLOCK") != 0 || pid <= 0 || (pid_t)pid == getpid() ||
            major_number != major(file.st_dev) || minor_number != minor(file.st_dev) ||
            inode != (unsigned long long)file.st_ino)
            continue;
        /* The process that took the lock may have ended, leaving it to
         * another that shares the open file: named only while it runs. */
        g_snprintf(path, sizeof path, "/proc/%ld", pid);
        if (stat(path, &process) == 0) {
            struct passwd *user = getpwuid(process.st_uid);

            holder = user != NULL ? g_strdup_printf("process %ld of user %s", pid, user->pw_name)
                                  : g_strdup_printf("process %ld of user %lu", pid,
                                                    (unsigned long)process.st_uid);
        }
    }
    g_free(locks);
    return holder;
}

static int locked_out(int fd, const char *label, double wait)
{
    char *holder = lock_holder(fd);

    fprintf(stderr,
            "tagtree: %s: still locked by another edit after %g seconds; left as it was (%s%s"
            "--wait SECONDS waits longer, --wait forever as long as it takes)\n",
            label, wait, holder != NULL ? holder : "", holder != NULL ? " holds it; " : "");
    g_free(holder);
    return EXIT_TROUBLE;
}

int tool_lock_file(int fd, const char *label, gint64 started, double wait, gboolean *told)
{
    struct sigaction tick, before;
    int status = EXIT_DONE;

    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return EXIT_DONE;
    if (errno != EWOULDBLOCK && errno != EINTR) {
        fprintf(stderr, "tagtree: %s: cannot lock it for the edit: %s\n", label, g_strerror(errno));
        return EXIT_TROUBLE;
    }
    if (wait == 0)
        return locked_out(fd, label, wait);
    /* A blocking flock that a repeating timer interrupts: the deadline and
     * the message are checked at each tick, and a tick that comes just
     * before the call is followed by another. */
    memset(&tick, 0, sizeof tick);
    tick.sa_handler = on_tick; /* no SA_RESTART: flock returns EINTR */
    sigemptyset(&tick.sa_mask);
    sigaction(SIGALRM, &tick, &before);
    set_ticks(LOCK_TICK_US);
    for (;;) {
        double waited;

        if (flock(fd, LOCK_EX) == 0)
            break;
        if (errno != EINTR) {
            fprintf(stderr, "tagtree: %s: cannot lock it for the edit: %s\n", label,
                    g_strerror(errno));
            status = EXIT_TROUBLE;
            break;
        }
        waited = (double)(g_get_monotonic_time() - started) / G_USEC_PER_SEC;
        if (wait >= 0 && waited >= wait) {
            status = locked_out(fd, label, wait);
            break;
        }
        if (!*told && waited >= 1) {
            char *holder = lock_holder(fd);

            fprintf(stderr, "tagtree: %s: waiting for another edit of it to finish%s%s%s\n", label,
                    holder != NULL ? " (" : "", holder != NULL ? holder : "",
                    holder != NULL ? " holds its lock)" : "");
            g_free(holder);
            *told = TRUE;
        }
    }
    set_ticks(0);
    sigaction(SIGALRM, &before, NULL);
    return status;
}
