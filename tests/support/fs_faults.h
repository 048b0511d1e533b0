/* Fault injection for the durable writer's file-system calls: the calls
 * "open", "listxattr", "getxattr", "fchown", "fchmod", "fremovexattr",
 * "fsetxattr", "write", "fsync", "close" and "rename" are counted and named
 * from arming to disarming. */
#ifndef FS_FAULTS_H
#define FS_FAULTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FS_FAULTS_MAX_CALLS 64

/* Count and name every call, changing nothing. */
void fs_faults_record(void);
/* Let the calls through until the call-th (from 1), which is made (a write
 * only half-way), then write its name to report_fd and die by SIGKILL. */
void fs_faults_crash_after(int call, int report_fd);
/* Make the occurrence-th (from 1) call named name fail with error_number,
 * without doing anything. */
void fs_faults_fail(const char *name, int occurrence, int error_number);
/* While armed, let each write take at most max_bytes (0: no limit), so a
 * save needs several; set after arming. */
void fs_faults_limit_writes(size_t max_bytes);
/* Back to pass-through; returns the number of calls seen. */
int fs_faults_disarm(void);
/* The name of the call-th call seen while armed. */
const char *fs_faults_call_name(int call);

#ifdef __cplusplus
}
#endif

#endif
