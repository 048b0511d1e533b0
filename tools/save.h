/* save.h: which files an edit may replace, and the durable save that keeps
 * the file's owner, permissions and extended attributes. */
#ifndef TAGTREE_TOOL_SAVE_H
#define TAGTREE_TOOL_SAVE_H

#include <sys/stat.h>

#include "tool.h"

/* TOOL_CARRY_ON when path may be edited (before then holds what it is),
 * otherwise the exit status, after saying why not. */
int tool_check_editable(const char *path, const tool_options *options, struct stat *before);

/* Replaces the file path names (through symbolic links) with text. */
int tool_save(const char *path, const char *text, gsize length, const struct stat *before);

#endif /* TAGTREE_TOOL_SAVE_H */
