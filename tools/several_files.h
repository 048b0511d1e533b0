/* SPDX-License-Identifier: MIT */
/* several_files.h: find and get over several files, the element given
 * with -e, each line of the results prefixed with its file's name as
 * grep -H does. */
#ifndef TAGTREE_TOOL_SEVERAL_FILES_H
#define TAGTREE_TOOL_SEVERAL_FILES_H

#include "commands.h"

/* Runs the command (find or get) on each file of operands, options
 * giving the element (and get's attribute); status 0 when one of them
 * found something, 1 when none did, 2 when one could not be read. */
int tool_run_on_files(tool_command_run run, char **operands, int count, const tool_options *options,
                      log_watch *watch);

/* Before each result printed: "FILE:", or FILE and a NUL byte with -0,
 * while several files are searched (or -H); nothing otherwise. */
void tool_print_file_prefix(void);

/* When nothing matched element in document: whether element names a file
 * (the user meant several files), after saying how to search them. */
gboolean tool_element_is_a_file(const char *element, const char *document);

#endif /* TAGTREE_TOOL_SEVERAL_FILES_H */
