/* Where each element stands in the document's bytes: one expat pass in
 * the tool's reading mode records every start and end tag by expat's own
 * positions, the namespace bindings in effect, and the declared encoding;
 * a small reader then finds the names and values inside one start tag. */
#include <string.h>

#include <expat.h>

#include "splice.h"

#define XML_NAMESPACE "http://www.w3.org/XML/1998/namespace"

typedef struct {
    doc_map *map;
    XML_Parser parser;
    GArray *open; /* guint: indices of the elements not yet ended */
    guint scope;
} map_state;

static void on_declaration(void *data, const XML_Char *version, const XML_Char *encoding,
                           int standalone)
{
    map_state *state = data;

    (void)version;
    (void)standalone;
    if (encoding != NULL)
        state->map->encoding = g_strdup(encoding);
}

static void on_start(void *data, const XML_Char *name, const XML_Char **atts)
{
    map_state *state = data;
    element_span span = {0, 0, 0, 0, state->scope};
    guint index = state->map->elements->len;
    XML_Index at = XML_GetCurrentByteIndex(state->parser);

    (void)name;
    (void)atts;
    span.start = at < 0 ? G_MAXSIZE : (gsize)at;
    span.start_length = (gsize)XML_GetCurrentByteCount(state->parser);
    g_array_append_val(state->map->elements, span);
    g_array_append_val(state->open, index);
}

static void on_end(void *data, const XML_Char *name)
{
    map_state *state = data;
    guint index = g_array_index(state->open, guint, state->open->len - 1);
    element_span *span = &g_array_index(state->map->elements, element_span, index);
    XML_Index at = XML_GetCurrentByteIndex(state->parser);

    (void)name;
    g_array_set_size(state->open, state->open->len - 1);
    span->end = at < 0 ? G_MAXSIZE : (gsize)at;
    span->end_length = (gsize)XML_GetCurrentByteCount(state->parser);
}

static void on_namespace_start(void *data, const XML_Char *prefix, const XML_Char *uri)
{
    map_state *state = data;
    ns_binding binding = {g_strdup(prefix), g_strdup(uri != NULL ? uri : ""), state->scope};

    g_array_append_val(state->map->bindings, binding);
    state->scope = state->map->bindings->len;
}

static void on_namespace_end(void *data, const XML_Char *prefix)
{
    map_state *state = data;

    (void)prefix;
    state->scope = g_array_index(state->map->bindings, ns_binding, state->scope - 1).outer;
}

/* Whether a span really holds the tag it should: positions reported from
 * inside an entity's replacement text point at the reference instead. */
static gboolean span_fits(const doc_map *map, const element_span *span, gsize after)
{
    const char *t = map->text;
    gsize start_end = span->start + span->start_length;

    if (span->start == G_MAXSIZE || span->start < after || span->start_length < 3 ||
        start_end > map->length || t[span->start] != '<' || t[start_end - 1] != '>')
        return FALSE;
    if (span->end_length == 0)
        return t[start_end - 2] == '/';
    return span->end != G_MAXSIZE && span->end >= start_end &&
           span->end + span->end_length <= map->length && t[span->end] == '<' &&
           t[span->end + 1] == '/' && t[span->end + span->end_length - 1] == '>' &&
           t[start_end - 2] != '/';
}

/* Maps text; false when expat rejects it or the positions do not fit the
 * bytes (an element that comes from an entity). */
gboolean map_document(doc_map *map, const char *text, gsize length, gboolean no_ns)
{
    map_state state = {map, NULL, g_array_new(FALSE, FALSE, sizeof(guint)), 0};
    const char *first_line_end = memchr(text, '\n', length);
    gboolean ok;
    guint k;

    map->text = text;
    map->length = length;
    map->no_ns = no_ns;
    map->elements = g_array_new(FALSE, FALSE, sizeof(element_span));
    map->bindings = g_array_new(FALSE, FALSE, sizeof(ns_binding));
    map->encoding = NULL;
    map->line_end = first_line_end != NULL && first_line_end > text && first_line_end[-1] == '\r'
                        ? "\r\n"
                        : "\n";
    state.parser =
        no_ns ? XML_ParserCreate(NULL) : XML_ParserCreateNS(NULL, TAGTREE_NAMESPACE_SEPARATOR);
    XML_SetUserData(state.parser, &state);
    XML_SetXmlDeclHandler(state.parser, on_declaration);
    XML_SetElementHandler(state.parser, on_start, on_end);
    if (!no_ns)
        XML_SetNamespaceDeclHandler(state.parser, on_namespace_start, on_namespace_end);
    ok =
        length <= (gsize)G_MAXINT && XML_Parse(state.parser, text, (int)length, 1) == XML_STATUS_OK;
    XML_ParserFree(state.parser);
    g_array_free(state.open, TRUE);
    for (k = 0; ok && k < map->elements->len; k++) {
        const element_span *span = &g_array_index(map->elements, element_span, k);
        const element_span *before =
            k > 0 ? &g_array_index(map->elements, element_span, k - 1) : NULL;

        ok = span_fits(map, span, before != NULL ? before->start + before->start_length : 0);
    }
    return ok;
}

void clear_doc_map(doc_map *map)
{
    guint i;

    for (i = 0; i < map->bindings->len; i++) {
        ns_binding *binding = &g_array_index(map->bindings, ns_binding, i);

        g_free(binding->prefix);
        g_free(binding->uri);
    }
    g_array_free(map->bindings, TRUE);
    g_array_free(map->elements, TRUE);
    g_free(map->encoding);
}

static gboolean is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/* Reads the k-th element's start tag, which expat has already accepted:
 * "<" name, then (space name space? "=" space? quoted value)*, space?,
 * "/"? ">". */
gboolean read_start_tag(const doc_map *map, guint k, start_tag *tag)
{
    const element_span *span = &g_array_index(map->elements, element_span, k);
    const char *t = map->text;
    gsize p = span->start + 1, end = span->start + span->start_length - 1;

    tag->attributes = g_array_new(FALSE, FALSE, sizeof(raw_attribute));
    tag->qname_start = p;
    while (p < end && !is_space(t[p]) && t[p] != '/')
        p++;
    tag->qname_end = tag->tail = p;
    tag->empty = t[end - 1] == '/';
    for (;;) {
        raw_attribute attribute;

        attribute.lead = p;
        while (p < end && is_space(t[p]))
            p++;
        if (p >= end || t[p] == '/')
            return TRUE;
        attribute.name_start = p;
        while (p < end && !is_space(t[p]) && t[p] != '=')
            p++;
        attribute.name_end = p;
        while (p < end && t[p] != '\'' && t[p] != '"')
            p++;
        if (p >= end)
            return FALSE;
        attribute.quote = t[p];
        attribute.value_start = ++p;
        while (p < end && t[p] != attribute.quote)
            p++;
        if (p >= end)
            return FALSE;
        attribute.value_end = p++;
        tag->tail = p;
        g_array_append_val(tag->attributes, attribute);
    }
}

void clear_start_tag(start_tag *tag)
{
    g_array_free(tag->attributes, TRUE);
}

/* The namespace a prefix (length bytes; null for the default namespace)
 * stands for at scope, or null when it is not declared there. */
const char *lookup_prefix(const doc_map *map, guint scope, const char *prefix, gsize length)
{
    if (prefix != NULL && length == 3 && memcmp(prefix, "xml", 3) == 0)
        return XML_NAMESPACE;
    for (; scope != 0; scope = g_array_index(map->bindings, ns_binding, scope - 1).outer) {
        const ns_binding *binding = &g_array_index(map->bindings, ns_binding, scope - 1);

        if (prefix == NULL ? binding->prefix == NULL
                           : binding->prefix != NULL && strlen(binding->prefix) == length &&
                                 memcmp(binding->prefix, prefix, length) == 0)
            return binding->uri[0] != '\0' ? binding->uri : NULL;
    }
    return NULL;
}

/* A prefix bound to uri at scope and not hidden by a nearer binding of the
 * same prefix, or null. */
const char *prefix_for_uri(const doc_map *map, guint scope, const char *uri)
{
    guint at;

    if (strcmp(uri, XML_NAMESPACE) == 0)
        return "xml";
    for (at = scope; at != 0; at = g_array_index(map->bindings, ns_binding, at - 1).outer) {
        const ns_binding *binding = &g_array_index(map->bindings, ns_binding, at - 1);
        const char *bound;

        if (binding->prefix == NULL || strcmp(binding->uri, uri) != 0)
            continue;
        bound = lookup_prefix(map, scope, binding->prefix, strlen(binding->prefix));
        if (bound != NULL && strcmp(bound, uri) == 0)
            return binding->prefix;
    }
    return NULL;
}

/* The name the library gives an attribute written raw (length bytes) on an
 * element at scope: as written in plain mode; namespace-aware, "uri*local"
 * for a prefixed one. Null when it is a namespace declaration there
 * (*declaration set) or its prefix is not declared. */
char *tree_attribute_name(const doc_map *map, guint scope, const char *raw, gsize length,
                          gboolean *declaration)
{
    const char *colon = memchr(raw, ':', length);
    const char *uri;

    *declaration = FALSE;
    if (map->no_ns)
        return g_strndup(raw, length);
    if ((length == 5 && memcmp(raw, "xmlns", 5) == 0) ||
        (colon != NULL && colon - raw == 5 && memcmp(raw, "xmlns", 5) == 0)) {
        *declaration = TRUE;
        return NULL;
    }
    if (colon == NULL)
        return g_strndup(raw, length);
    uri = lookup_prefix(map, scope, raw, (gsize)(colon - raw));
    if (uri == NULL)
        return NULL;
    return g_strdup_printf("%s*%.*s", uri, (int)(length - (gsize)(colon - raw) - 1), colon + 1);
}

static void number_element(tagtree_node *node, gpointer data)
{
    GHashTable *index = data;

    g_hash_table_insert(index, node, GUINT_TO_POINTER(g_hash_table_size(index) + 1));
}

/* node -> its position in document order, + 1: the depth walk is that order. */
GHashTable *number_elements(tagtree_node *root)
{
    GHashTable *index = g_hash_table_new(NULL, NULL);

    tagtree_iterate_depth(root, number_element, index);
    return index;
}

/* A tool_name_resolver: namespace-aware, prefix:local on node names
 * "uri*local" when the prefix is declared there. */
char *resolve_prefixed_name(tagtree_node *node, const char *name, gpointer lookup)
{
    const doc_lookup *names = lookup;
    guint k = GPOINTER_TO_UINT(g_hash_table_lookup(names->index, node));
    gboolean declaration;

    if (names->map->no_ns || k == 0 || strchr(name, ':') == NULL ||
        strchr(name, TAGTREE_NAMESPACE_SEPARATOR) != NULL)
        return NULL;
    return tree_attribute_name(names->map,
                               g_array_index(names->map->elements, element_span, k - 1).scope, name,
                               strlen(name), &declaration);
}
