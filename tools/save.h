/* SPDX-License-Identifier: MIT */
/* save.h: the file an edit works on. Opening it resolves the path once,
 * takes the edit lock (waiting as options->wait says), checks that it may
 * be edited and reads it through its descriptor; *bytes (length bytes and
 * a NUL) stay the target's until it is released, or until the edit lets
 * them go (tool_target_forget_bytes), after which the target compares the
 * file with their digest. Null after saying why, *status then being the
 * exit status. Committing saves new bytes unless they are the bytes read,
 * only if the file is still the one read, and returns the exit status;
 * releasing ends the edit and its lock. */
#ifndef TAGTREE_TOOL_SAVE_H
#define TAGTREE_TOOL_SAVE_H

#include "tool.h"

typedef struct edit_target edit_target;
/* path names a file (standard input is never edited in place). */
edit_target *tool_open_target(const char *path, const tool_options *options, char **bytes,
                              gsize *length, int *status);
void tool_target_forget_bytes(edit_target *target);
int tool_commit_target(edit_target *target, const char *bytes, gsize length);
void tool_release_target(edit_target *target);
/* A save that succeeded may still come with a warning (its directory could
 * not be flushed, say): says it, if any, and frees it. */
void tool_saved_with_warning(GError *warning);

#endif /* TAGTREE_TOOL_SAVE_H */
