/* SPDX-License-Identifier: MIT */
/* fs_faults: interposes the file-system calls of the durable writer (open,
 * openat, listxattr, getxattr and their descriptor forms, fchown, fchmod,
 * fremovexattr, fsetxattr, write, fsync, linkat, close, rename, renameat)
 * and the tool's pread, so tests can crash the process right after any one
 * of them, make one fail, look at the files between them, or run a command
 * before one.
 * Linked into a test program, or preloaded into the tool, its definitions
 * come before the C library's; disarmed, every call passes straight
 * through. */
#define _GNU_SOURCE
/* open and open64 are defined here as two functions: with 64-bit file
 * offsets on a 32-bit target the header would make open a name of open64. */
#undef _FILE_OFFSET_BITS
#include "support/fs_faults.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#define NAME_SIZE 16

static struct {
    int armed;
    int calls;       /* calls seen since arming */
    int crash_after; /* the call after which to die, or 0 */
    int report_fd;   /* where that call's name goes */
    struct {
        char name[NAME_SIZE]; /* which call fails ... */
        int occurrence;       /* ... its how-manieth occurrence ... */
        int error_number;     /* ... and the error it gives */
        int seen;
    } fails[FS_FAULTS_MAX_FAILS];
    int fail_count;
    char run_name[NAME_SIZE]; /* before which call ... */
    int run_occurrence;       /* ... its how-manieth occurrence ... */
    const char *run_command;  /* ... this shell command runs */
    int run_seen;
    size_t write_limit; /* largest write let through, 0 for any */
    fs_faults_observer observer;
    void *observer_data;
    int created_fd;
    int observing; /* calls the observer makes are not counted */
    char names[FS_FAULTS_MAX_CALLS][NAME_SIZE];
} state = {.created_fd = -1};

#define REAL(name) real_##name
#define DECLARE_REAL(ret, name, params)                                                            \
    static ret(*real_##name) params;                                                               \
    static void load_##name(void)                                                                  \
    {                                                                                              \
        if (!real_##name)                                                                          \
            *(void **)&real_##name = dlsym(RTLD_NEXT, #name);                                      \
    }

DECLARE_REAL(int, open, (const char *, int, ...))
DECLARE_REAL(int, open64, (const char *, int, ...))
DECLARE_REAL(int, openat, (int, const char *, int, ...))
DECLARE_REAL(int, openat64, (int, const char *, int, ...))
DECLARE_REAL(ssize_t, write, (int, const void *, size_t))
DECLARE_REAL(int, fsync, (int))
DECLARE_REAL(int, fchmod, (int, mode_t))
DECLARE_REAL(int, fchown, (int, uid_t, gid_t))
DECLARE_REAL(ssize_t, listxattr, (const char *, char *, size_t))
DECLARE_REAL(ssize_t, flistxattr, (int, char *, size_t))
DECLARE_REAL(ssize_t, getxattr, (const char *, const char *, void *, size_t))
DECLARE_REAL(ssize_t, fgetxattr, (int, const char *, void *, size_t))
DECLARE_REAL(int, fsetxattr, (int, const char *, const void *, size_t, int))
DECLARE_REAL(int, fremovexattr, (int, const char *))
DECLARE_REAL(int, linkat, (int, const char *, int, const char *, int))
DECLARE_REAL(int, close, (int))
DECLARE_REAL(ssize_t, pread, (int, void *, size_t, off_t))
DECLARE_REAL(ssize_t, pread64, (int, void *, size_t, off64_t))
DECLARE_REAL(int, rename, (const char *, const char *))
DECLARE_REAL(int, renameat, (int, const char *, int, const char *))

void fs_faults_record(void)
{
    state.armed = 1;
    state.calls = 0;
    state.crash_after = 0;
    state.fail_count = 0;
    state.run_name[0] = '\0';
    state.write_limit = 0;
    state.observer = NULL;
    state.created_fd = -1;
}

void fs_faults_crash_after(int call, int report_fd)
{
    fs_faults_record();
    state.crash_after = call;
    state.report_fd = report_fd;
}

void fs_faults_fail(const char *name, int occurrence, int error_number)
{
    if (!state.armed)
        fs_faults_record();
    if (state.fail_count == FS_FAULTS_MAX_FAILS)
        abort();
    snprintf(state.fails[state.fail_count].name, NAME_SIZE, "%s", name);
    state.fails[state.fail_count].occurrence = occurrence;
    state.fails[state.fail_count].error_number = error_number;
    state.fails[state.fail_count].seen = 0;
    state.fail_count++;
}

void fs_faults_limit_writes(size_t max_bytes)
{
    state.write_limit = max_bytes;
}

void fs_faults_observe(fs_faults_observer observer, void *data)
{
    state.observer = observer;
    state.observer_data = data;
}

int fs_faults_created_fd(void)
{
    return state.created_fd;
}

int fs_faults_disarm(void)
{
    state.armed = 0;
    return state.calls;
}

const char *fs_faults_call_name(int call)
{
    return call >= 1 && call <= state.calls && call <= FS_FAULTS_MAX_CALLS ? state.names[call - 1]
                                                                           : "";
}

static void run_command(const char *command)
{
    pid_t child = fork();
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command, (char *)NULL);
        _exit(127);
    }
    int status;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

static void after_call(const char *name);

/* Counts the call; true when it is the one to fail (errno is then set,
 * and the call counts as made for a crash or an observer). */
static int before_call(const char *name)
{
    if (!state.armed || state.observing)
        return 0;
    state.calls++;
    if (state.calls <= FS_FAULTS_MAX_CALLS)
        snprintf(state.names[state.calls - 1], sizeof state.names[0], "%s", name);
    if (state.run_command && strcmp(name, state.run_name) == 0 &&
        ++state.run_seen == state.run_occurrence) {
        int saved = errno;
        run_command(state.run_command);
        errno = saved;
    }
    int fails = 0;
    for (int i = 0; i < state.fail_count; i++)
        if (strcmp(name, state.fails[i].name) == 0 &&
            ++state.fails[i].seen == state.fails[i].occurrence) {
            errno = state.fails[i].error_number;
            fails = 1;
        }
    if (fails)
        after_call(name);
    return fails;
}

/* Shows the observer the files as the call left them, and dies right after
 * the chosen call, having told the parent which it was. */
static void after_call(const char *name)
{
    if (!state.armed || state.observing)
        return;
    if (state.observer) {
        int saved = errno;
        state.observing = 1;
        state.observer(name, state.observer_data);
        state.observing = 0;
        errno = saved;
    }
    if (state.crash_after == 0 || state.calls != state.crash_after)
        return;
    load_write();
    if (REAL(write)(state.report_fd, name, strlen(name)) < 0)
        _exit(3);
    raise(SIGKILL);
}

static int creates(int flags)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

static int open_with(int (*real)(const char *, int, ...), const char *path, int flags, va_list args)
{
    mode_t mode = creates(flags) ? (mode_t)va_arg(args, int) : 0;
    if (before_call("open"))
        return -1;
    int fd = real(path, flags, mode);
    if (fd >= 0 && state.armed && creates(flags))
        state.created_fd = fd;
    after_call("open");
    return fd;
}

int open(const char *path, int flags, ...)
{
    load_open();
    va_list args;
    va_start(args, flags);
    int fd = open_with(REAL(open), path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char *path, int flags, ...)
{
    load_open64();
    va_list args;
    va_start(args, flags);
    int fd = open_with(REAL(open64), path, flags, args);
    va_end(args);
    return fd;
}

static int openat_with(int (*real)(int, const char *, int, ...), int dir, const char *path,
                       int flags, va_list args)
{
    mode_t mode = creates(flags) ? (mode_t)va_arg(args, int) : 0;
    const char *name = (flags & O_TMPFILE) == O_TMPFILE ? "open_tmpfile" : "openat";
    if (before_call(name))
        return -1;
    int fd = real(dir, path, flags, mode);
    if (fd >= 0 && state.armed && creates(flags))
        state.created_fd = fd;
    after_call(name);
    return fd;
}

int openat(int dir, const char *path, int flags, ...)
{
    load_openat();
    va_list args;
    va_start(args, flags);
    int fd = openat_with(REAL(openat), dir, path, flags, args);
    va_end(args);
    return fd;
}

int openat64(int dir, const char *path, int flags, ...)
{
    load_openat64();
    va_list args;
    va_start(args, flags);
    int fd = openat_with(REAL(openat64), dir, path, flags, args);
    va_end(args);
    return fd;
}

ssize_t write(int fd, const void *buf, size_t count)
{
    load_write();
    if (before_call("write"))
        return -1;
    if (state.armed && state.write_limit && count > state.write_limit)
        count = state.write_limit;
    if (state.armed && state.calls == state.crash_after && count > 1)
        count /= 2; /* the write that is cut off goes half-way */
    ssize_t written = REAL(write)(fd, buf, count);
    after_call("write");
    return written;
}

/* A call on a descriptor or a path that returns an int or a size. */
#define PASS_THROUGH(ret, name, params, args)                                                      \
    ret name params                                                                                \
    {                                                                                              \
        load_##name();                                                                             \
        if (before_call(#name))                                                                    \
            return -1;                                                                             \
        ret rc = REAL(name) args;                                                                  \
        after_call(#name);                                                                         \
        return rc;                                                                                 \
    }

PASS_THROUGH(int, fsync, (int fd), (fd))
PASS_THROUGH(int, fchmod, (int fd, mode_t mode), (fd, mode))
PASS_THROUGH(int, fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group))
PASS_THROUGH(ssize_t, listxattr, (const char *path, char *list, size_t size), (path, list, size))
PASS_THROUGH(ssize_t, flistxattr, (int fd, char *list, size_t size), (fd, list, size))
PASS_THROUGH(ssize_t, getxattr, (const char *path, const char *name, void *value, size_t size),
             (path, name, value, size))
PASS_THROUGH(ssize_t, fgetxattr, (int fd, const char *name, void *value, size_t size),
             (fd, name, value, size))
PASS_THROUGH(int, fsetxattr, (int fd, const char *name, const void *value, size_t size, int flags),
             (fd, name, value, size, flags))
PASS_THROUGH(int, fremovexattr, (int fd, const char *name), (fd, name))
PASS_THROUGH(int, linkat, (int from_dir, const char *from, int to_dir, const char *to, int flags),
             (from_dir, from, to_dir, to, flags))
PASS_THROUGH(int, rename, (const char *from, const char *to), (from, to))
/* Both named "pread": the one a 32-bit program with 64-bit offsets calls is
 * pread64. */
ssize_t pread(int fd, void *buf, size_t count, off_t offset)
{
    load_pread();
    if (before_call("pread"))
        return -1;
    ssize_t got = REAL(pread)(fd, buf, count, offset);
    after_call("pread");
    return got;
}
ssize_t pread64(int fd, void *buf, size_t count, off64_t offset)
{
    load_pread64();
    if (before_call("pread"))
        return -1;
    ssize_t got = REAL(pread64)(fd, buf, count, offset);
    after_call("pread");
    return got;
}
PASS_THROUGH(int, renameat, (int from_dir, const char *from, int to_dir, const char *to),
             (from_dir, from, to_dir, to))

int close(int fd)
{
    load_close();
    if (state.armed && fd == state.created_fd)
        state.created_fd = -1;
    if (before_call("close")) {
        /* A failing close still releases the descriptor, as on Linux. */
        int saved = errno;
        REAL(close)(fd);
        errno = saved;
        return -1;
    }
    int rc = REAL(close)(fd);
    after_call("close");
    return rc;
}

/* The error names the environment may give, as numbers differ between
 * architectures. */
static int error_named(const char *name)
{
    static const struct {
        const char *name;
        int number;
    } errors[] = {{"EOPNOTSUPP", EOPNOTSUPP},
                  {"EFBIG", EFBIG},
                  {"ENOSPC", ENOSPC},
                  {"EIO", EIO},
                  {"EPERM", EPERM}};
    for (size_t i = 0; i < sizeof errors / sizeof errors[0]; i++)
        if (strcmp(name, errors[i].name) == 0)
            return errors[i].number;
    return EIO;
}

/* Arms a preloaded shim from the environment. */
__attribute__((constructor)) static void arm_from_environment(void)
{
    const char *fail = getenv("FS_FAULTS_FAIL");
    const char *run_before = getenv("FS_FAULTS_RUN_BEFORE");
    char name[NAME_SIZE], error[NAME_SIZE];
    int occurrence;

    if (!fail && !run_before)
        return;
    fs_faults_record();
    if (fail && sscanf(fail, "%15s %d %15s", name, &occurrence, error) == 3)
        fs_faults_fail(name, occurrence, error_named(error));
    if (run_before && sscanf(run_before, "%15s %d", state.run_name, &state.run_occurrence) == 2)
        state.run_command = getenv("FS_FAULTS_RUN");
}
