/* SPDX-License-Identifier: MIT */
/* Addressing: attribute tests, the names of attributes and steps as the
 * user writes them, and the path find prints for an element. ELEMENT is
 * read in path_syntax.c and matched in path_match.c. */
#include "address.h"

#include <stdlib.h>
#include <string.h>

#include "base/xml_facts.h"
#include "xml_name.h"

/* Turns attribute tests and names as the user typed them into the tree's own forms, and builds the
   printed path of an element. An attribute name goes through tool_attribute_tree_name, which asks
   tool_prefix_namespace what its prefix stands for; tool_attribute_value then looks up the result
   on the node. tool_node_path goes the other way, from node to text, calling tool_step_name for
   each element on the way down and for its siblings. The name_scope passed in decides between
   plain and namespace-aware names. */
attr_test *tool_parse_test(const char *argument)
{
    const char *equals = strchr(argument, '=');
    size_t length = strlen(argument);
    attr_test *test;

    /* Names and values read from a document are UTF-8: such a test could
     * only fail. */
    if (!g_utf8_validate(argument, -1, NULL)) {
        char *shown = g_utf8_make_valid(argument, -1);

        tool_usage_error("the test '%s' is not UTF-8, as every name and value read is", shown);
        g_free(shown);
        return NULL;
    }
    test = g_new0(attr_test, 1);
    /* The first '=' splits the test, so the value may hold more of them: a=b=c gives the name a
       and the value b=c. As '=' is looked for before a final '!', a=b! compares with the value b!. */
    if (equals != NULL) {
        test->kind = TEST_EQUALS;
        test->name = g_strndup(argument, (gsize)(equals - argument));
        test->value = g_strdup(equals + 1);
    } else if (length > 0 && argument[length - 1] == '!') {
        test->kind = TEST_LACKS;
        test->name = g_strndup(argument, length - 1);
    } else {
        test->kind = TEST_HAS;
        test->name = g_strdup(argument);
    }
    /* Checked once for all three forms: an empty argument, =v and ! each leave an empty name and
       end here. */
    if (test->name[0] == '\0') {
        tool_free_test(test);
        tool_usage_error("no attribute name in '%s'", argument);
        return NULL;
    }
    return test;
}

/* value may be null, as it is for tests of presence or absence, since g_free ignores null; test
   itself may not be, as its fields are read first. */
void tool_free_test(gpointer test)
{
    g_free(((attr_test *)test)->name);
    g_free(((attr_test *)test)->value);
    g_free(test);
}

/* Two nulls are equal, but null and an empty string are not. */
static gboolean same(const char *a, const char *b)
{
    return a == NULL ? b == NULL : b != NULL && strcmp(a, b) == 0;
}

static const char *document_default(const name_scope *scope)
{
    return scope->ns != NULL ? ns_document_default(scope->ns) : NULL;
}

char *tool_attribute_tree_name(const name_scope *scope, guint index, const char *name)
{
    const char *close = name[0] == '{' ? strchr(name, '}') : NULL, *colon, *uri;
    char *prefix;

    if (scope->no_ns)
        return g_strdup(name);
    if (close != NULL) { /* {uri}local: the namespace name may hold anything but '}' */
        /* {}b names an attribute in no namespace, whose tree name is just b. */
        if (close == name + 1)
            return g_strdup(close + 1);
        return g_strdup_printf("%.*s%c%s", (int)(close - name - 1), name + 1,
                               TAGTREE_NAMESPACE_SEPARATOR, close + 1);
    }
    colon = strchr(name, ':');
    /* The separator is looked for before the colon counts, because a namespace URI usually holds a
       colon itself: without this, the http of such a name would be taken for a prefix. */
    if (strrchr(name, TAGTREE_NAMESPACE_SEPARATOR) != NULL || colon == NULL)
        return g_strdup(name);
    /* An attribute's prefix is the one in effect on its element (or, once
     * the tree no longer meets the bytes, the one it stands for throughout). */
    prefix = g_strndup(name, (gsize)(colon - name));
    uri = tool_prefix_namespace(scope, index, prefix);
    g_free(prefix);
    if (uri == NULL)
        return NULL;
    return g_strdup_printf("%s%c%s", uri, TAGTREE_NAMESPACE_SEPARATOR, colon + 1);
}

const char *tool_prefix_namespace(const name_scope *scope, guint index, const char *prefix)
{
    if (scope->ns == NULL)
        return prefix != NULL && strcmp(prefix, "xml") == 0 ? TAGTREE_XML_NAMESPACE : NULL;
    return scope->indexed ? ns_lookup(scope->ns, index, prefix)
                          : ns_lookup_anywhere(scope->ns, prefix);
}

const char *tool_attribute_value(const name_scope *scope, const selected *element, const char *name)
{
    char *tree_name = tool_attribute_tree_name(scope, element->index, name);
    const char *value =
        tree_name != NULL ? tagtree_get_attribute_value(element->node, tree_name) : NULL;

    g_free(tree_name);
    return value;
}

char *tool_step_name(const name_scope *scope, const tagtree_node *node, char **key)
{
    const char *name = node->name != NULL ? node->name : "";
    const char *ns = node->namespace_uri, *prefix;

    /* The default namespace is left out of both name and key, so those elements print as bare
       local names. */
    if (scope->no_ns || ns == NULL || same(ns, document_default(scope))) {
        *key = g_strdup(name);
        return g_strdup(name);
    }
    *key = g_strdup_printf("{%s}%s", ns, name);
    prefix = scope->ns != NULL ? ns_prefix_anywhere(scope->ns, ns) : NULL;
    if (prefix != NULL)
        return g_strdup_printf("%s:%s", prefix, name);
    return g_strdup(*key);
}

char *tool_node_path(const name_scope *scope, tagtree_node *node)
{
    GString *path = g_string_new(NULL);
    GPtrArray *climb = g_ptr_array_new();
    tagtree_node *up;
    guint level;

    for (up = node; up != NULL; up = up->parent)
        g_ptr_array_add(climb, up);
    /* climb runs from node up to the root, so it is read backwards. The test comes before the
       decrement, which keeps the unsigned level from wrapping inside the body: a length of 3 gives
       2, 1, 0. */
    for (level = climb->len; level-- > 0;) {
        tagtree_node *step = g_ptr_array_index(climb, level);
        char *key, *name = tool_step_name(scope, step, &key);
        guint position = 0, total = 0;
        GList *sibling;

        g_string_append_printf(path, "/%s", name);
        for (sibling = step->parent != NULL ? step->parent->children : NULL; sibling != NULL;
             sibling = sibling->next) {
            char *other_key, *other = tool_step_name(scope, sibling->data, &other_key);

            /* Keys are compared, not printed names. For children b, c, b and the last one as step,
               total ends at 2 and position at 2, giving b[2]; a lone c gets no number, nor does
               the root, which has no siblings to count. */
            if (strcmp(other_key, key) == 0) {
                total++;
                if (sibling->data == step)
                    position = total;
            }
            g_free(other);
            g_free(other_key);
        }
        if (total > 1)
            g_string_append_printf(path, "[%u]", position);
        g_free(name);
        g_free(key);
    }
    g_ptr_array_free(climb, TRUE);
    return g_string_free(path, FALSE);
}
