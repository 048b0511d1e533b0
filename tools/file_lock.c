/* SPDX-License-Identifier: MIT */
/* The edit lock: an exclusive flock on the file under edit, waited for
 * within a bound, with a word to the user when the wait is long. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/time.h>

#include "save.h"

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

static int locked_out(const char *label, double wait)
{
    fprintf(stderr, "tagtree: %s: still locked by another edit after %g seconds; left as it was\n",
            label, wait);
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
        return locked_out(label, wait);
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
            status = locked_out(label, wait);
            break;
        }
        if (!*told && waited >= 1) {
            fprintf(stderr, "tagtree: %s: waiting for another edit of it to finish\n", label);
            *told = TRUE;
        }
    }
    set_ticks(0);
    sigaction(SIGALRM, &before, NULL);
    return status;
}
