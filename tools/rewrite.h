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

#endif /* TAGTREE_TOOL_REWRITE_H */
