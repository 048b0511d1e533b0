/* SPDX-License-Identifier: MIT */
/* file_lock.h: the edit lock on a file under edit. */
#ifndef TAGTREE_TOOL_FILE_LOCK_H
#define TAGTREE_TOOL_FILE_LOCK_H

#include "tool.h"

/* The edit lock on fd, waited for at most wait seconds from started
 * (monotonic time; wait < 0: as long as it takes); after a second it says
 * once (*told) that it waits. EXIT_DONE when taken. */
int tool_lock_file(int fd, const char *label, gint64 started, double wait, gboolean *told);

#endif /* TAGTREE_TOOL_FILE_LOCK_H */
