/* SPDX-License-Identifier: MIT */
/* Fault injection for the durable writer's file-system calls: the calls
 * "open", "openat", "open_tmpfile" (an openat with O_TMPFILE), "listxattr",
 * "flistxattr", "getxattr", "fgetxattr", "fchown", "fchmod",
 * "fremovexattr", "fsetxattr", "write", "fsync", "linkat", "close",
 * "rename", "renameat" and "pread" are counted and named from arming to
 * disarming.
 *
 * A program run with the shim preloaded (LD_PRELOAD) is armed from its
 * start by its environment:
 *   FS_FAULTS_FAIL="CALL N ERRNO"   the N-th CALL fails with ERRNO, a name
 *                                   (EOPNOTSUPP, EFBIG, ENOSPC, EIO, EPERM)
 *   FS_FAULTS_RUN_BEFORE="CALL N"   before the N-th CALL, the shell command
 *   FS_FAULTS_RUN="COMMAND"         COMMAND runs (and is waited for) */
#ifndef FS_FAULTS_H
#define FS_FAULTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FS_FAULTS_MAX_CALLS 64
#define FS_FAULTS_MAX_FAILS 4

/* Count and name every call, changing nothing. */
void fs_faults_record(void);
/* Let the calls through until the call-th (from 1), which is made (a write
 * only half-way), then write its name to report_fd and die by SIGKILL. */
void fs_faults_crash_after(int call, int report_fd);
/* Make the occurrence-th (from 1) call named name fail with error_number,
 * without doing anything. Arms the shim if it is not armed; given after
 * arming, it adds to it: up to FS_FAULTS_MAX_FAILS calls fail, and a
 * crash still comes. */
void fs_faults_fail(const char *name, int occurrence, int error_number);
/* While armed, let each write take at most max_bytes (0: no limit), so a
 * save needs several; set after arming. */
void fs_faults_limit_writes(size_t max_bytes);
/* While armed, observer runs after every call with the call's name; set
 * after arming. */
typedef void (*fs_faults_observer)(const char *call, void *data);
void fs_faults_observe(fs_faults_observer observer, void *data);
/* The descriptor of the file most recently created while armed (by an open
 * with O_CREAT or O_TMPFILE), until it is closed; otherwise -1. */
int fs_faults_created_fd(void);
/* Back to pass-through; returns the number of calls seen. */
int fs_faults_disarm(void);
/* The name of the call-th call seen while armed. */
const char *fs_faults_call_name(int call);

#ifdef __cplusplus
}
#endif

#endif
