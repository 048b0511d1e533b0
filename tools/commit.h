/* SPDX-License-Identifier: MIT */
/* commit.h: where an edit's document comes from and where its result
 * goes: saved back to the file, written to another (-o) or to standard
 * output (a FILE of -, or -o -), or shown as a diff (--dry-run). */
#ifndef TAGTREE_TOOL_COMMIT_H
#define TAGTREE_TOOL_COMMIT_H

#include <sys/stat.h>

#include "input.h"

typedef struct {
    const char *path;
    gboolean in_place; /* the result replaces the file read */
    struct stat before;
} edit_target;

/* Reads the document an edit works on into input; TOOL_CARRY_ON, or the
 * exit status after saying why it may not or cannot be edited. */
int tool_open_target(const char *path, const tool_options *options, edit_target *target,
                     tool_input *input);

/* One region of the document that the edits changed: old bytes [old_at,
 * old_at + old_length) became new [new_at, new_at + new_length). */
typedef struct {
    gsize old_at, old_length;
    gsize new_at, new_length;
} changed_region;

/* Puts the edited bytes where the options say; changes (changed_region,
 * in order) are what differs from original, for a dry run's diff. */
int tool_commit(edit_target *target, const tool_input *original, const char *bytes, gsize length,
                const GArray *changes, const tool_options *options);

void tool_release_target(edit_target *target);

#endif /* TAGTREE_TOOL_COMMIT_H */
