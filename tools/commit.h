/* SPDX-License-Identifier: MIT */
/* commit.h: where an edit's document comes from and where its result
 * goes: saved back to the file (locked for the whole edit, save.c),
 * written to another (-o) or to standard output (a FILE of -, or -o -),
 * or shown as a diff (--dry-run). */
#ifndef TAGTREE_TOOL_COMMIT_H
#define TAGTREE_TOOL_COMMIT_H

#include "input.h"
#include "save.h"

typedef struct {
    gboolean in_place; /* the result replaces the file read */
    edit_target *file; /* in place: the file, locked */
} edit_destination;

/* Reads the document an edit works on into input (its bytes belong to
 * the destination when it is edited in place); TOOL_CARRY_ON, or the exit
 * status after saying why it may not or cannot be edited. */
int tool_open_edit(const char *path, const tool_options *options, edit_destination *destination,
                   tool_input *input);

/* Lets the bytes read go, when nothing needs them any more. */
void tool_forget_original(edit_destination *destination, tool_input *input);

/* One region of the document that the edits changed: old bytes [old_at,
 * old_at + old_length) became new [new_at, new_at + new_length). */
typedef struct {
    gsize old_at, old_length;
    gsize new_at, new_length;
} changed_region;

/* Puts the edited bytes where the options say; changes (changed_region,
 * in order) are what differs from original, for a dry run's diff. */
int tool_commit_edit(edit_destination *destination, const tool_input *original, const char *bytes,
                     gsize length, const GArray *changes, const tool_options *options);

void tool_release_edit(edit_destination *destination);

#endif /* TAGTREE_TOOL_COMMIT_H */
