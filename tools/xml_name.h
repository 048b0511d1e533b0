/* SPDX-License-Identifier: MIT */
/* xml_name.h: the XML rules for the names and values the tool is given,
 * taken from the library's own definitions so that the two cannot drift. */
#ifndef TAGTREE_TOOL_XML_NAME_H
#define TAGTREE_TOOL_XML_NAME_H

#include <glib.h>

/* Why name cannot be an element or attribute name, or null when it can:
 * an XML name as expat reads it in UTF-8, by the table the library's
 * writer checks names with. Read namespace-aware (namespaces true), it
 * must also be a local name or prefix:local. */
const char *bad_name_reason(const char *name, gboolean namespaces);

/* Why value cannot stand in a document as character data or an attribute
 * value, or null when it can. */
const char *bad_value_reason(const char *value);

#endif /* TAGTREE_TOOL_XML_NAME_H */
