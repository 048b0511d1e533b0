/* fs_faults: interposes the file-system calls of the durable writer (open,
 * listxattr, getxattr, fchown, fchmod, fremovexattr, fsetxattr, write,
 * fsync, close, rename) so tests can crash the process right
 * after any one of them or make one fail. Linked into a test program, its
 * definitions come before the C library's; disarmed, every call passes
 * straight through. */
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
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

enum mode { DISARMED, RECORDING, CRASHING, FAILING };

static struct {
    enum mode mode;
    int calls;           /* calls seen since arming */
    int crash_after;     /* CRASHING: the call after which to die */
    int report_fd;       /* CRASHING: where the call's name goes */
    char fail_name[16];  /* FAILING: which call ... */
    int fail_occurrence; /* ... its how-manieth occurrence ... */
    int fail_errno;      /* ... and the error it gives */
    int seen_of_name;
    size_t write_limit; /* largest write let through, 0 for any */
    char names[FS_FAULTS_MAX_CALLS][16];
} state;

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
DECLARE_REAL(ssize_t, write, (int, const void *, size_t))
DECLARE_REAL(int, fsync, (int))
DECLARE_REAL(int, fchmod, (int, mode_t))
DECLARE_REAL(int, fchown, (int, uid_t, gid_t))
DECLARE_REAL(ssize_t, listxattr, (const char *, char *, size_t))
DECLARE_REAL(ssize_t, getxattr, (const char *, const char *, void *, size_t))
DECLARE_REAL(int, fsetxattr, (int, const char *, const void *, size_t, int))
DECLARE_REAL(int, fremovexattr, (int, const char *))
DECLARE_REAL(int, close, (int))
DECLARE_REAL(int, rename, (const char *, const char *))

void fs_faults_record(void)
{
    memset(&state, 0, sizeof state);
    state.mode = RECORDING;
}

void fs_faults_crash_after(int call, int report_fd)
{
    fs_faults_record();
    state.mode = CRASHING;
    state.crash_after = call;
    state.report_fd = report_fd;
}

void fs_faults_fail(const char *name, int occurrence, int error_number)
{
    fs_faults_record();
    state.mode = FAILING;
    snprintf(state.fail_name, sizeof state.fail_name, "%s", name);
    state.fail_occurrence = occurrence;
    state.fail_errno = error_number;
}

void fs_faults_limit_writes(size_t max_bytes)
{
    state.write_limit = max_bytes;
}

int fs_faults_disarm(void)
{
    state.mode = DISARMED;
    return state.calls;
}

const char *fs_faults_call_name(int call)
{
    return call >= 1 && call <= state.calls && call <= FS_FAULTS_MAX_CALLS ? state.names[call - 1]
                                                                           : "";
}

/* Counts the call; true when it is the one to fail (errno is then set). */
static int before_call(const char *name)
{
    if (state.mode == DISARMED)
        return 0;
    state.calls++;
    if (state.calls <= FS_FAULTS_MAX_CALLS)
        snprintf(state.names[state.calls - 1], sizeof state.names[0], "%s", name);
    if (state.mode == FAILING && strcmp(name, state.fail_name) == 0 &&
        ++state.seen_of_name == state.fail_occurrence) {
        errno = state.fail_errno;
        return 1;
    }
    return 0;
}

/* Dies right after the chosen call, having told the parent which it was. */
static void after_call(const char *name)
{
    if (state.mode != CRASHING || state.calls != state.crash_after)
        return;
    load_write();
    if (REAL(write)(state.report_fd, name, strlen(name)) < 0)
        _exit(3);
    raise(SIGKILL);
}

static int open_with(int (*real)(const char *, int, ...), const char *path, int flags, va_list args)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE))
        mode = (mode_t)va_arg(args, int);
    if (before_call("open"))
        return -1;
    int fd = real(path, flags, mode);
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

ssize_t write(int fd, const void *buf, size_t count)
{
    load_write();
    if (before_call("write"))
        return -1;
    if (state.mode != DISARMED && state.write_limit && count > state.write_limit)
        count = state.write_limit;
    if (state.mode == CRASHING && state.calls == state.crash_after && count > 1)
        count /= 2; /* the write that is cut off goes half-way */
    ssize_t written = REAL(write)(fd, buf, count);
    after_call("write");
    return written;
}

int fsync(int fd)
{
    load_fsync();
    if (before_call("fsync"))
        return -1;
    int rc = REAL(fsync)(fd);
    after_call("fsync");
    return rc;
}

int fchmod(int fd, mode_t mode)
{
    load_fchmod();
    if (before_call("fchmod"))
        return -1;
    int rc = REAL(fchmod)(fd, mode);
    after_call("fchmod");
    return rc;
}

int fchown(int fd, uid_t owner, gid_t group)
{
    load_fchown();
    if (before_call("fchown"))
        return -1;
    int rc = REAL(fchown)(fd, owner, group);
    after_call("fchown");
    return rc;
}

ssize_t listxattr(const char *path, char *list, size_t size)
{
    load_listxattr();
    if (before_call("listxattr"))
        return -1;
    ssize_t got = REAL(listxattr)(path, list, size);
    after_call("listxattr");
    return got;
}

ssize_t getxattr(const char *path, const char *name, void *value, size_t size)
{
    load_getxattr();
    if (before_call("getxattr"))
        return -1;
    ssize_t got = REAL(getxattr)(path, name, value, size);
    after_call("getxattr");
    return got;
}

int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags)
{
    load_fsetxattr();
    if (before_call("fsetxattr"))
        return -1;
    int rc = REAL(fsetxattr)(fd, name, value, size, flags);
    after_call("fsetxattr");
    return rc;
}

int fremovexattr(int fd, const char *name)
{
    load_fremovexattr();
    if (before_call("fremovexattr"))
        return -1;
    int rc = REAL(fremovexattr)(fd, name);
    after_call("fremovexattr");
    return rc;
}

int close(int fd)
{
    load_close();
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

int rename(const char *from, const char *to)
{
    load_rename();
    if (before_call("rename"))
        return -1;
    int rc = REAL(rename)(from, to);
    after_call("rename");
    return rc;
}
