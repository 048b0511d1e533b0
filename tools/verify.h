/* SPDX-License-Identifier: MIT */
/* verify.h: checks before an edit is saved: the text the library will
 * store for new content, and the edited document read back through the
 * library and compared with the tree the edit should give. The tree that
 * is expected is kept only as a print (a few bytes an element), so that
 * the read-back tree never stands beside it. */
#ifndef TAGTREE_TOOL_VERIFY_H
#define TAGTREE_TOOL_VERIFY_H

#include "tool.h"

/* The text the library stores for escaped character content; false when
 * it does not read. */
gboolean text_as_read(const char *escaped, gboolean no_ns, log_watch *watch, char **text);

typedef struct tree_print tree_print;

/* What read back of a document written from the tree through the library
 * (as_written) or spliced to match it must give, element by element in
 * document order: names, namespaces, texts, attributes in any order (a
 * replaced attribute moves last in the tree but keeps its place in the
 * text), the number of children; the attributes of the nodes in watched
 * (a set, or null) are kept whole, for messages; the texts of the nodes in
 * rejoined (a set, or null), whose pieces an edit joined, are compared as
 * data, without their white space. Written through the library, a text
 * holding a character the writer escapes comes back in the pieces the
 * reader makes of the references, and line breaks and tabs in attribute
 * values come back as spaces. */
tree_print *tree_print_take(tagtree_node *root, gboolean as_written, gboolean no_ns,
                            log_watch *watch, GHashTable *watched, GHashTable *rejoined);
void tree_print_free(tree_print *print);

/* What differs between a print and a tree. */
enum { DIFFERS_NAME = 1, DIFFERS_TEXT = 2, DIFFERS_ATTRIBUTES = 4, DIFFERS_CHILDREN = 8 };

/* The attributes expected on the element numbered index when it was
 * watched (a GPtrArray of name and value, one after the other), or null. */
const GPtrArray *tree_print_attributes(const tree_print *print, guint index);

/* Whether root gives the print; otherwise *first is the first element (in
 * document order) that differs and *parts what of it (0 when only the
 * whole print tells). */
gboolean tree_print_matches(const tree_print *print, tagtree_node *root, guint *first, guint *parts,
                            tagtree_node **node);

#endif /* TAGTREE_TOOL_VERIFY_H */
