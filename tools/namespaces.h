/* SPDX-License-Identifier: MIT */
/* namespaces.h: the namespace declarations of a document and the elements
 * each is in effect on, numbered in document order (the order of the
 * library's depth walk), so that a prefix resolves on any element. */
#ifndef TAGTREE_TOOL_NAMESPACES_H
#define TAGTREE_TOOL_NAMESPACES_H

#include <glib.h>

typedef struct ns_table ns_table;

/* The declarations of text, read namespace-aware; null when expat rejects
 * the document. */
ns_table *ns_table_build(const char *text, gsize length);
void ns_table_free(ns_table *table);

/* The namespace that prefix (null for the default namespace) stands for on
 * the element numbered element, or null when it is undeclared there. */
const char *ns_lookup(const ns_table *table, guint element, const char *prefix);

/* The namespace prefix stands for on every element that declares or
 * inherits it, when that is one namespace throughout; null otherwise. */
const char *ns_lookup_anywhere(const ns_table *table, const char *prefix);

/* A prefix bound to uri on the element and not hidden there by a nearer
 * binding of the same prefix, or null. */
const char *ns_prefix_for(const ns_table *table, guint element, const char *uri);

/* A prefix that stands for uri wherever the document declares it, the
 * first such declared, or null. */
const char *ns_prefix_anywhere(const ns_table *table, const char *uri);

/* Whether every declaration stands on the root element, so that a prefix
 * stands for the same namespace on every element, whatever its number. */
gboolean ns_declared_on_root_only(const ns_table *table);

/* The default namespace of the root element, or null. */
const char *ns_document_default(const ns_table *table);

#endif /* TAGTREE_TOOL_NAMESPACES_H */
