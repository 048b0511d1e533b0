/* SPDX-License-Identifier: MIT */
/* path_printer.h: find's output. */
#ifndef TAGTREE_TOOL_PATH_PRINTER_H
#define TAGTREE_TOOL_PATH_PRINTER_H

#include "address.h"

/* Prints each match (a GArray of selected, in document order) as a line:
 * its path from the root and, where values[i] is not null, a tab and the
 * value with line feed, tab, carriage return and backslash escaped; with
 * nul, each ends with a NUL byte instead of a line feed and the value
 * stands as it is. */
void tool_print_matches(const name_scope *scope, const GArray *matches, char **values,
                        gboolean nul);

#endif /* TAGTREE_TOOL_PATH_PRINTER_H */
