/* SPDX-License-Identifier: MIT */
/* rewrite.h: what writing a document whole through the library loses. */
#ifndef TAGTREE_TOOL_REWRITE_H
#define TAGTREE_TOOL_REWRITE_H

#include "input.h"

/* What a rewrite of the document in the library's layout loses, found in
 * its bytes: a list for a message ("the XML declaration, 2 comments, ...,
 * and the layout"), g_free. */
char *tool_rewrite_losses(const tool_input *original, gboolean no_ns, tagtree_node *root,
                          log_watch *watch);

/* Whether the library's layout of the tree stays within what the tool
 * will write: its indentation alone grows with the square of the depth (a
 * chain of n elements takes about n * n bytes); says why not, and hint. */
gboolean tool_layout_fits(tagtree_node *root, const char *label, const char *hint);

#endif /* TAGTREE_TOOL_REWRITE_H */
