/* SPDX-License-Identifier: MIT */
/* The namespace declarations of a document: one expat pass records each
 * binding with the range of elements it covers; a lookup is a binary
 * search among the bindings of one prefix. Memory follows the number of
 * declarations, not of elements. */
#include "namespaces.h"

#include <string.h>

#include "base/xml_facts.h"
#include "feed.h"
#include "string_table.h"

typedef struct {
    const char *prefix; /* "" for the default namespace */
    const char *uri;    /* "" when undeclared (xmlns="") */
    guint first, end;   /* elements [first, end) */
    gint outer;         /* the binding of the same prefix around it, or -1 */
} ns_binding;

struct ns_table {
    tool_string_table *strings;  /* each prefix and namespace name once */
    GArray *bindings;            /* ns_binding, by first */
    tool_string_table *prefixes; /* prefix -> GArray of binding indices, by first */
    GPtrArray *index_arrays;     /* those arrays, for their release */
    tool_string_table *open;     /* prefix -> innermost open binding index + 1 */
    tool_string_table *by_uri;   /* uri -> the first prefix standing for it throughout */
    guint elements;
    gboolean on_root_only; /* every declaration stands on the root element */
};

static void free_index_array(gpointer array)
{
    g_array_free(array, TRUE);
}

static void on_namespace_start(void *data, const XML_Char *prefix, const XML_Char *uri)
{
    ns_table *table = data;
    const char *key = tool_string_table_intern(table->strings, prefix != NULL ? prefix : "");
    ns_binding binding = {key, tool_string_table_intern(table->strings, uri != NULL ? uri : ""),
                          table->elements, G_MAXUINT,
                          GPOINTER_TO_INT(tool_string_table_lookup(table->open, key)) - 1};
    gint index = (gint)table->bindings->len;
    gpointer *of_prefix = tool_string_table_insert(table->prefixes, key);

    g_array_append_val(table->bindings, binding);
    if (*of_prefix == NULL) {
        *of_prefix = g_array_new(FALSE, FALSE, sizeof(gint));
        g_ptr_array_add(table->index_arrays, *of_prefix);
    }
    g_array_append_val(*(GArray **)of_prefix, index);
    *tool_string_table_insert(table->open, key) = GINT_TO_POINTER(index + 1);
}

static void on_namespace_end(void *data, const XML_Char *prefix)
{
    ns_table *table = data;
    const char *key = prefix != NULL ? prefix : "";
    gint index = GPOINTER_TO_INT(tool_string_table_lookup(table->open, key)) - 1;
    ns_binding *binding = &g_array_index(table->bindings, ns_binding, index);

    binding->end = table->elements;
    *tool_string_table_insert(table->open, key) = GINT_TO_POINTER(binding->outer + 1);
}

static void on_start(void *data, const XML_Char *name, const XML_Char **atts)
{
    (void)name;
    (void)atts;
    ((ns_table *)data)->elements++;
}

ns_table *ns_table_build(const char *text, gsize length)
{
    ns_table *table = g_new0(ns_table, 1);
    XML_Parser parser = tool_parser_create(FALSE);
    gboolean ok;
    guint i;

    table->strings = tool_string_table_new();
    table->bindings = g_array_new(FALSE, FALSE, sizeof(ns_binding));
    table->prefixes = tool_string_table_new();
    table->index_arrays = g_ptr_array_new_with_free_func(free_index_array);
    table->open = tool_string_table_new();
    XML_SetUserData(parser, table);
    XML_SetStartElementHandler(parser, on_start);
    XML_SetNamespaceDeclHandler(parser, on_namespace_start, on_namespace_end);
    ok = tool_feed(parser, text, length);
    XML_ParserFree(parser);
    tool_string_table_free(table->open);
    table->open = NULL;
    if (!ok) {
        ns_table_free(table);
        return NULL;
    }
    table->by_uri = tool_string_table_new();
    table->on_root_only = TRUE;
    for (i = 0; i < table->bindings->len; i++) {
        const ns_binding *binding = &g_array_index(table->bindings, ns_binding, i);
        const char *uri;

        if (binding->first != 0)
            table->on_root_only = FALSE;

        if (binding->prefix[0] == '\0' || tool_string_table_lookup(table->by_uri, binding->uri))
            continue;
        uri = ns_lookup_anywhere(table, binding->prefix);
        if (uri != NULL && strcmp(uri, binding->uri) == 0)
            *tool_string_table_insert(table->by_uri, uri) = (gpointer)binding->prefix;
    }
    return table;
}

void ns_table_free(ns_table *table)
{
    if (table == NULL)
        return;
    tool_string_table_free(table->strings);
    g_array_free(table->bindings, TRUE);
    tool_string_table_free(table->prefixes);
    g_ptr_array_free(table->index_arrays, TRUE);
    tool_string_table_free(table->open);
    tool_string_table_free(table->by_uri);
    g_free(table);
}

static const ns_binding *binding_at(const ns_table *table, gint index)
{
    return &g_array_index(table->bindings, ns_binding, index);
}

const char *ns_lookup(const ns_table *table, guint element, const char *prefix)
{
    GArray *of_prefix;
    guint low = 0, high;
    gint found;

    if (prefix != NULL && strcmp(prefix, "xml") == 0)
        return TAGTREE_XML_NAMESPACE;
    of_prefix = tool_string_table_lookup(table->prefixes, prefix != NULL ? prefix : "");
    if (of_prefix == NULL)
        return NULL;
    /* The last binding that starts at or before the element, then out
     * through the ones around it to the one that covers it. */
    high = of_prefix->len;
    while (low < high) {
        guint middle = low + (high - low) / 2;

        if (binding_at(table, g_array_index(of_prefix, gint, middle))->first <= element)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return NULL;
    found = g_array_index(of_prefix, gint, low - 1);
    while (found >= 0 && binding_at(table, found)->end <= element)
        found = binding_at(table, found)->outer;
    if (found < 0 || binding_at(table, found)->uri[0] == '\0')
        return NULL;
    return binding_at(table, found)->uri;
}

const char *ns_lookup_anywhere(const ns_table *table, const char *prefix)
{
    GArray *of_prefix;
    const char *uri = NULL;
    guint i;

    if (prefix != NULL && strcmp(prefix, "xml") == 0)
        return TAGTREE_XML_NAMESPACE;
    of_prefix = tool_string_table_lookup(table->prefixes, prefix != NULL ? prefix : "");
    for (i = 0; of_prefix != NULL && i < of_prefix->len; i++) {
        const char *bound = binding_at(table, g_array_index(of_prefix, gint, i))->uri;

        if (uri != NULL && strcmp(uri, bound) != 0)
            return NULL;
        uri = bound;
    }
    return uri != NULL && uri[0] != '\0' ? uri : NULL;
}

const char *ns_prefix_for(const ns_table *table, guint element, const char *uri)
{
    guint i;

    if (strcmp(uri, TAGTREE_XML_NAMESPACE) == 0)
        return "xml";
    /* Bindings of the element are few, so a scan of the covering ones is
     * short; the scan over all declarations is what a document that
     * declares namespaces on every element pays, once per edited element. */
    for (i = 0; i < table->bindings->len; i++) {
        const ns_binding *binding = binding_at(table, (gint)i);
        const char *bound;

        if (binding->first > element)
            break;
        if (binding->prefix[0] == '\0' || binding->end <= element || strcmp(binding->uri, uri) != 0)
            continue;
        bound = ns_lookup(table, element, binding->prefix);
        if (bound != NULL && strcmp(bound, uri) == 0)
            return binding->prefix;
    }
    return NULL;
}

const char *ns_prefix_anywhere(const ns_table *table, const char *uri)
{
    if (strcmp(uri, TAGTREE_XML_NAMESPACE) == 0)
        return "xml";
    return tool_string_table_lookup(table->by_uri, uri);
}

const char *ns_document_default(const ns_table *table)
{
    return ns_lookup(table, 0, NULL);
}

gboolean ns_declared_on_root_only(const ns_table *table)
{
    return table->on_root_only;
}
