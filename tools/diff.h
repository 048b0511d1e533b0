/* SPDX-License-Identifier: MIT */
/* diff.h: a unified diff of an edit, made from the regions it changed. */
#ifndef TAGTREE_TOOL_DIFF_H
#define TAGTREE_TOOL_DIFF_H

#include "commit.h"

/* Prints the diff of old to new on standard output, "--- LABEL" and
 * "+++ LABEL" first, hunks with three lines of context; changes
 * (changed_region, in order; null: anywhere) say where they may differ.
 * Nothing when they do not. */
void tool_print_diff(const char *label, const char *old, gsize old_length, const char *new_text,
                     gsize new_length, const GArray *changes);

/* Adds to changes (changed_region in old coordinates, in order) the
 * splices made on the current text, given as regions in current
 * coordinates: [at, at + length) became [at, at + replaced). */
void tool_compose_changes(GArray *changes, const GArray *regions);

#endif /* TAGTREE_TOOL_DIFF_H */
