/* SPDX-License-Identifier: MIT */
/* Addressing: ELEMENT arguments read as names or paths, attribute tests,
 * and the elements they select, found in one walk of the tree that
 * numbers the elements in document order as it goes. */
#include "address.h"

#include <stdlib.h>
#include <string.h>

#include "xml_name.h"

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
    if (test->name[0] == '\0') {
        tool_free_test(test);
        tool_usage_error("no attribute name in '%s'", argument);
        return NULL;
    }
    return test;
}

void tool_free_test(gpointer test)
{
    g_free(((attr_test *)test)->name);
    g_free(((attr_test *)test)->value);
    g_free(test);
}

static void free_step(gpointer data)
{
    address_step *step = data;

    g_free(step->prefix);
    g_free(step->uri);
    g_free(step->local);
    g_free(step);
}

void tool_free_address(element_address *address)
{
    if (address == NULL)
        return;
    g_ptr_array_free(address->steps, TRUE);
    g_free(address);
}

/* One step, "name", "prefix:name" or "{uri}name", with [k] unless it is
 * the whole ELEMENT; null with the reason in *why. */
static address_step *read_step(const char *text, gsize length, gboolean in_path, gboolean no_ns,
                               char **why)
{
    address_step *step = g_new0(address_step, 1);
    const char *end = text + length, *name = text, *bracket;
    char *written = NULL;
    const char *reason;

    if (length == 0) {
        *why = g_strdup("a step is empty");
        goto bad;
    }
    if (text[0] == '{') {
        const char *close = memchr(text, '}', length);

        if (close == NULL) {
            *why = g_strdup("'{' without its '}'");
            goto bad;
        }
        if (no_ns) {
            *why = g_strdup("{uri}name is for namespace-aware reading (without --no-ns)");
            goto bad;
        }
        step->kind = NAME_URI;
        step->uri = g_strndup(text + 1, (gsize)(close - text - 1));
        name = close + 1;
    }
    bracket = memchr(name, '[', (gsize)(end - name));
    written = g_strndup(name, (gsize)((bracket != NULL ? bracket : end) - name));
    if (bracket != NULL) {
        char *after;

        if (!in_path) {
            *why = g_strdup("[k] is for the steps of a path, as in /config/net[2]");
            goto bad;
        }
        if (bracket[1] < '1' || bracket[1] > '9' ||
            (step->k = strtoul(bracket + 1, &after, 10), after + 1 != end || after[0] != ']')) {
            *why = g_strdup("[k] takes a whole number from 1, as in net[2]");
            goto bad;
        }
    }
    if (strchr(written, '*') != NULL) {
        *why = g_strdup("'*' names no element here: name each step");
        goto bad;
    }
    reason = bad_name_reason(written, !no_ns && step->kind == NAME_PLAIN);
    if (reason == NULL && step->kind == NAME_URI && strchr(written, ':') != NULL)
        reason = "holds a colon after {uri}";
    if (reason != NULL) {
        *why = g_strdup_printf("the name '%s' %s", written, reason);
        goto bad;
    }
    if (!no_ns && step->kind == NAME_PLAIN && strchr(written, ':') != NULL) {
        const char *colon = strchr(written, ':');

        step->kind = NAME_PREFIXED;
        step->prefix = g_strndup(written, (gsize)(colon - written));
        step->local = g_strdup(colon + 1);
        g_free(written);
    } else {
        step->local = written;
    }
    return step;
bad:
    g_free(written);
    free_step(step);
    return NULL;
}

element_address *tool_parse_address(const char *argument, gboolean no_ns)
{
    element_address *address = g_new0(element_address, 1);
    const char *p = argument, *start;
    char *why = NULL;

    address->steps = g_ptr_array_new_with_free_func(free_step);
    address->anywhere = argument[0] != '/';
    if (argument[0] == '\0') {
        why = g_strdup("ELEMENT is empty");
        goto bad;
    }
    if (!address->anywhere)
        p++;
    /* Steps end at '/', except inside the braces of a namespace name. */
    for (start = p;; p++) {
        address_step *step;

        if (*p == '{') {
            const char *close = strchr(p, '}');

            if (close != NULL)
                p = close;
            continue;
        }
        if (*p != '/' && *p != '\0')
            continue;
        if (*p == '/' && address->anywhere) {
            const char *last = strrchr(argument, '/') + 1;

            why = g_strdup_printf("a path starts with '/' and the root element's name, as in "
                                  "/ROOT/%s%s%s%s",
                                  argument, last[0] != '\0' ? " ('tagtree find FILE " : "", last,
                                  last[0] != '\0' ? "' prints the paths there are)" : "");
            goto bad;
        }
        step = read_step(start, (gsize)(p - start), !address->anywhere, no_ns, &why);
        if (step == NULL)
            goto bad;
        g_ptr_array_add(address->steps, step);
        if (*p == '\0')
            return address;
        start = p + 1;
    }
bad:
    tool_usage_error("'%s' is not an element name or a path like /config/net[2]/iface: %s",
                     argument, why);
    g_free(why);
    tool_free_address(address);
    return NULL;
}

static gboolean same(const char *a, const char *b)
{
    return a == NULL ? b == NULL : b != NULL && strcmp(a, b) == 0;
}

/* The namespace a prefix stands for on the element: the one it is declared
 * for throughout the document, or else the one in effect there. */
static const char *resolve_prefix(const name_scope *scope, guint index, const char *prefix)
{
    const char *uri;

    if (scope->ns == NULL)
        return strcmp(prefix, "xml") == 0 ? XML_NAMESPACE : NULL;
    uri = ns_lookup_anywhere(scope->ns, prefix);
    if (uri == NULL && scope->indexed)
        uri = ns_lookup(scope->ns, index, prefix);
    return uri;
}

static const char *document_default(const name_scope *scope)
{
    return scope->ns != NULL ? ns_document_default(scope->ns) : NULL;
}

static gboolean step_matches(const name_scope *scope, const address_step *step,
                             const tagtree_node *node, guint index)
{
    const char *ns = node->namespace_uri;

    if (!same(node->name, step->local))
        return FALSE;
    switch (step->kind) {
    case NAME_PLAIN:
        return scope->no_ns || ns == NULL || same(ns, document_default(scope));
    case NAME_PREFIXED:
        return ns != NULL && same(ns, resolve_prefix(scope, index, step->prefix));
    case NAME_URI:
        return step->uri[0] == '\0' ? ns == NULL : same(ns, step->uri);
    }
    return FALSE;
}

char *tool_attribute_tree_name(const name_scope *scope, guint index, const char *name)
{
    const char *close = name[0] == '{' ? strchr(name, '}') : NULL, *colon, *uri;
    char *prefix;

    if (scope->no_ns)
        return g_strdup(name);
    if (close != NULL) { /* {uri}local: the namespace name may hold anything but '}' */
        if (close == name + 1)
            return g_strdup(close + 1);
        return g_strdup_printf("%.*s%c%s", (int)(close - name - 1), name + 1,
                               TAGTREE_NAMESPACE_SEPARATOR, close + 1);
    }
    colon = strchr(name, ':');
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
        return prefix != NULL && strcmp(prefix, "xml") == 0 ? XML_NAMESPACE : NULL;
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

static gboolean passes(const name_scope *scope, const selected *element, const GPtrArray *tests)
{
    guint i;

    for (i = 0; tests != NULL && i < tests->len; i++) {
        const attr_test *test = g_ptr_array_index(tests, i);
        const char *value = tool_attribute_value(scope, element, test->name);

        if (test->kind == TEST_HAS     ? value == NULL
            : test->kind == TEST_LACKS ? value != NULL
                                       : value == NULL || strcmp(value, test->value) != 0)
            return FALSE;
    }
    return TRUE;
}

/* The walk's state: for each depth the path reaches, whether the element
 * there passes the steps down to it, and how many children of the current
 * element at the depth above the step there has named so far ([k]). */
typedef struct {
    const name_scope *scope;
    const element_address *address;
    const GPtrArray *tests;
    GArray *found;
    guint index;
    gboolean *on_path;
    unsigned long *named;
} select_walk;

static void visit(tagtree_node *node, gpointer data)
{
    select_walk *walk = data;
    guint steps = walk->address->steps->len, index = walk->index++;
    guint depth = (guint)node->depth;
    selected element = {node, index};
    gboolean match;

    if (walk->address->anywhere) {
        match = step_matches(walk->scope, g_ptr_array_index(walk->address->steps, 0), node, index);
    } else {
        const address_step *step;

        if (depth >= steps)
            return;
        step = g_ptr_array_index(walk->address->steps, depth);
        match = (depth == 0 || walk->on_path[depth - 1]) &&
                step_matches(walk->scope, step, node, index);
        if (match && step->k != 0)
            match = ++walk->named[depth] == step->k;
        walk->on_path[depth] = match;
        if (depth + 1 < steps)
            walk->named[depth + 1] = 0; /* a new parent for the next step */
        match = match && depth + 1 == steps;
    }
    if (match && passes(walk->scope, &element, walk->tests))
        g_array_append_val(walk->found, element);
}

GArray *tool_select(const name_scope *scope, const element_address *address, const GPtrArray *tests)
{
    select_walk walk = {scope, address, tests, g_array_new(FALSE, FALSE, sizeof(selected)),
                        0,     NULL,    NULL};

    walk.on_path = g_new0(gboolean, address->steps->len);
    walk.named = g_new0(unsigned long, address->steps->len);
    tagtree_iterate_depth(scope->root, visit, &walk);
    g_free(walk.on_path);
    g_free(walk.named);
    return walk.found;
}

char *tool_step_name(const name_scope *scope, const tagtree_node *node, char **key)
{
    const char *name = node->name != NULL ? node->name : "";
    const char *ns = node->namespace_uri, *prefix;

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
    for (level = climb->len; level-- > 0;) {
        tagtree_node *step = g_ptr_array_index(climb, level);
        char *key, *name = tool_step_name(scope, step, &key);
        guint position = 0, total = 0;
        GList *sibling;

        g_string_append_printf(path, "/%s", name);
        for (sibling = step->parent != NULL ? step->parent->children : NULL; sibling != NULL;
             sibling = sibling->next) {
            char *other_key, *other = tool_step_name(scope, sibling->data, &other_key);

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
