/* Checks before an edit is saved: names and values the tool is given, and
 * the edited document read back through the library and compared with
 * the tree the edit should give. */
#include <stdio.h>
#include <string.h>

#include "splice.h"

static gboolean name_start_char(gunichar c)
{
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

static gboolean name_char(gunichar c)
{
    return name_start_char(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

/* Why name cannot be an element or attribute name, or null when it can. */
const char *bad_name_reason(const char *name)
{
    const char *p;

    if (!g_utf8_validate(name, -1, NULL))
        return "is not UTF-8";
    if (name[0] == '\0')
        return "is empty";
    if (!name_start_char(g_utf8_get_char(name)))
        return "does not start with a letter, '_' or ':'";
    for (p = g_utf8_next_char(name); *p != '\0'; p = g_utf8_next_char(p))
        if (!name_char(g_utf8_get_char(p)))
            return "holds a character that no XML name may hold";
    return NULL;
}

/* Why value cannot stand in a document, or null when it can. */
const char *bad_value_reason(const char *value)
{
    const char *p;

    if (!g_utf8_validate(value, -1, NULL))
        return "is not UTF-8";
    for (p = value; *p != '\0'; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);

        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF)
            return "holds a control character that XML does not allow";
    }
    return NULL;
}

/* The text the library stores for escaped character content; false when
 * it does not read. */
gboolean text_as_read(const char *escaped, gboolean no_ns, log_watch *watch, char **text)
{
    char *document = g_strdup_printf("<t>%s</t>", escaped);
    tagtree_node *root;

    watch->quiet = TRUE;
    root = tool_parse(document, no_ns, watch);
    watch->quiet = FALSE;
    g_free(document);
    *text = root != NULL ? g_strdup(root->text) : NULL;
    tagtree_free_tree(root);
    return root != NULL;
}

static gboolean same_string(const char *a, const char *b)
{
    return a == NULL ? b == NULL : b != NULL && strcmp(a, b) == 0;
}

/* Same names, namespaces, texts and attributes (in any order: a replaced
 * attribute moves last in the tree but keeps its place in the text), and
 * the same children in order. */
static gboolean same_node(tagtree_node *a, tagtree_node *b)
{
    GList *cell;

    if (!same_string(a->name, b->name) || !same_string(a->namespace_uri, b->namespace_uri) ||
        !same_string(a->text, b->text) ||
        g_list_length(a->attributes) != g_list_length(b->attributes) ||
        g_list_length(a->children) != g_list_length(b->children))
        return FALSE;
    for (cell = a->attributes; cell != NULL; cell = cell->next) {
        const tagtree_attribute *attribute = cell->data;

        if (!same_string(attribute->value, tagtree_get_attribute_value(b, attribute->name)))
            return FALSE;
    }
    return TRUE;
}

static gboolean same_tree(tagtree_node *a, tagtree_node *b)
{
    GPtrArray *pending = g_ptr_array_new();
    gboolean same = TRUE;

    g_ptr_array_add(pending, a);
    g_ptr_array_add(pending, b);
    while (same && pending->len > 0) {
        tagtree_node *y = g_ptr_array_remove_index(pending, pending->len - 1);
        tagtree_node *x = g_ptr_array_remove_index(pending, pending->len - 1);
        GList *cx, *cy;

        same = same_node(x, y);
        for (cx = x->children, cy = y->children; same && cx != NULL; cx = cx->next, cy = cy->next) {
            g_ptr_array_add(pending, cx->data);
            g_ptr_array_add(pending, cy->data);
        }
    }
    g_ptr_array_free(pending, TRUE);
    return same;
}

/* Whether text reads back, in the mode used, to expected; when
 * keep_ns_reading, it must also still read namespace-aware. Says why not. */
gboolean reads_back(const char *text, const tagtree_node *expected, gboolean no_ns,
                    gboolean keep_ns_reading, log_watch *watch)
{
    tagtree_node *root = tool_parse(text, no_ns, watch);
    gboolean ok = root != NULL && same_tree((tagtree_node *)expected, root);

    if (root == NULL)
        fputs("tagtree: the edited document would not be well-formed\n", stderr);
    else if (!ok)
        fputs("tagtree: the edited document would not read back as the edit asks\n", stderr);
    tagtree_free_tree(root);
    if (ok && keep_ns_reading) {
        root = tool_parse(text, FALSE, watch);
        ok = root != NULL;
        if (!ok)
            fputs("tagtree: the edited document would no longer read namespace-aware\n", stderr);
        tagtree_free_tree(root);
    }
    return ok;
}
