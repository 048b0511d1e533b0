/* SPDX-License-Identifier: MIT */
/* address.h: which elements an ELEMENT argument and the attribute tests
 * select. find, get and every edit select through here, so the same
 * arguments mean the same elements everywhere. */
#ifndef TAGTREE_TOOL_ADDRESS_H
#define TAGTREE_TOOL_ADDRESS_H

#include "namespaces.h"
#include "tool.h"

/* ELEMENT compiled: a name (every element of that name) or a path in
 * the abbreviated syntax of XPath location paths; path.h holds it. */
typedef struct element_address element_address;

/* ELEMENT read as a name or a path; null after a usage message naming
 * what is wrong with it, or the part of XPath it does not take. */
element_address *tool_parse_address(const char *argument, gboolean no_ns);
void tool_free_address(element_address *address);

/* A step that names children of an element, as in family[2] or *[1]
 * (add --before and --after); null after a usage message. */
element_address *tool_parse_child(const char *argument, gboolean no_ns);

/* For an element to create where address selects none: the address of its
 * parent (the steps but the last, sharing them: free it before address)
 * when the last step is a child step with a name and only [@a='v'] tests;
 * false with *name_problem saying why not. */
gboolean tool_address_parent(const element_address *address, element_address **parent,
                             const char **name_problem);

/* Whether address compares texts ([.='v'], [text()='v'], [name='v']). */
gboolean tool_address_reads_texts(const element_address *address);

/* The name of the new element that address's last step gives (prefix:local
 * or local, g_free), its tests' attributes appended to pairs as "a=v". */
char *tool_address_new_element(const element_address *address, GPtrArray *pairs);

/* What names resolve against: the tree and, namespace-aware, the
 * declarations of the bytes it was read from. Once the tree is edited
 * apart from bytes (a document rewritten through the library), its element
 * numbers no longer meet the declarations' (indexed false): a prefix then
 * stands for the one namespace it is declared for in the document. */
typedef struct {
    tagtree_node *root;
    const ns_table *ns;
    gboolean indexed;
    gboolean no_ns;
    const char *text; /* the bytes the tree was read from, or null: texts compared */
    gsize length;     /* are then the library's text */
} name_scope;

/* One selected element and its number in document order. */
typedef struct {
    tagtree_node *node;
    guint index;
} selected;

/* The elements address and every test select, in document order (a GArray
 * of selected; empty when none). Each step looks at the children, or the
 * subtrees, of what the step before selected, each element at most once;
 * a path that compares texts adds one expat pass over scope's text
 * (path_match.c). */
GArray *tool_select(const name_scope *scope, const element_address *address,
                    const GPtrArray *tests);

/* The children of the parents (selected, in document order) that child
 * selects, its positions counted among each parent's children; in
 * document order. */
GArray *tool_select_children(const name_scope *scope, const GArray *parents,
                             const element_address *child);

/* The namespace prefix (null: the default one) stands for on the element
 * numbered index (or, once the tree no longer meets the bytes, throughout
 * the document); null when it is not declared. */
const char *tool_prefix_namespace(const name_scope *scope, guint index, const char *prefix);

/* The library's name on the element for an attribute name as the user
 * wrote it (uri*local, {uri}local, prefix:local or a plain name), or null
 * when its prefix is not declared there (g_free). */
char *tool_attribute_tree_name(const name_scope *scope, guint index, const char *name);

/* The attribute's value on the element, or null. */
const char *tool_attribute_value(const name_scope *scope, const selected *element,
                                 const char *name);

/* The path find would print for node, for messages (g_free). */
char *tool_node_path(const name_scope *scope, tagtree_node *node);

/* The name of a step for node, as find prints it: the name as written in
 * plain mode; read namespace-aware the local name for an element in no
 * namespace or the document's default one, otherwise prefix:local with a
 * prefix that stands for its namespace throughout the document, or
 * {uri}local. Sets *key to what same-named siblings share, for [k]
 * (g_free both). */
char *tool_step_name(const name_scope *scope, const tagtree_node *node, char **key);

#endif /* TAGTREE_TOOL_ADDRESS_H */
