/* Checks before an edit is saved: names and values the tool is given, and
 * the edited document read back through the library and compared with
 * the tree the edit should give. */
#include <stdio.h>
#include <string.h>

#include "splice.h"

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
