/* Addressing: the elements an ELEMENT argument (a name or a path as find
 * prints it) and the attribute tests select, in document order. find, get
 * and every edit select through here, so the same arguments mean the same
 * elements everywhere. */
#include <stdlib.h>
#include <string.h>

#include "tool.h"

/* ATTR, ATTR=VALUE (split at the first '=') or ATTR!; null with a usage
 * message when no attribute name is left. */
attr_test *tool_parse_test(const char *argument)
{
    const char *equals = strchr(argument, '=');
    size_t length = strlen(argument);
    attr_test *test = g_new0(attr_test, 1);

    if (equals != NULL) {
        test->kind = TEST_EQUALS;
        test->name = g_strndup(argument, (gsize)(equals - argument));
        test->value = equals + 1;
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
    g_free(test);
}

const char *tool_attribute_value(tagtree_node *node, const char *name, tool_name_resolver resolve,
                                 gpointer data)
{
    char *resolved = resolve != NULL ? resolve(node, name, data) : NULL;
    const char *value = tagtree_get_attribute_value(node, resolved != NULL ? resolved : name);

    g_free(resolved);
    return value;
}

static gboolean passes(tagtree_node *node, const GPtrArray *tests, tool_name_resolver resolve,
                       gpointer data)
{
    guint i;

    for (i = 0; i < tests->len; i++) {
        const attr_test *test = g_ptr_array_index(tests, i);
        const char *value = tool_attribute_value(node, test->name, resolve, data);

        if (test->kind == TEST_HAS     ? value == NULL
            : test->kind == TEST_LACKS ? value != NULL
                                       : value == NULL || strcmp(value, test->value) != 0)
            return FALSE;
    }
    return TRUE;
}

/* One step of a path: a name and, when k is not 0, the k-th child of that
 * name. False when the step is malformed. */
static gboolean read_step(const char *step, char **name, unsigned long *k)
{
    const char *bracket = strchr(step, '[');
    char *end;

    *k = 0;
    if (bracket == NULL) {
        *name = g_strdup(step);
        return step[0] != '\0';
    }
    if (bracket == step || bracket[1] < '1' || bracket[1] > '9')
        return FALSE;
    *k = strtoul(bracket + 1, &end, 10);
    if (end[0] != ']' || end[1] != '\0')
        return FALSE;
    *name = g_strndup(step, (gsize)(bracket - step));
    return TRUE;
}

gboolean tool_target_ok(const char *target)
{
    char **steps;
    gboolean ok = target[0] != '\0';
    guint i;

    if (target[0] != '/')
        return ok;
    steps = g_strsplit(target + 1, "/", -1);
    ok = steps[0] != NULL;
    for (i = 0; steps[i] != NULL && ok; i++) {
        char *name = NULL;
        unsigned long k;

        ok = read_step(steps[i], &name, &k);
        g_free(name);
    }
    g_strfreev(steps);
    if (!ok)
        tool_usage_error("'%s' is not a path like /config/net[2]/iface", target);
    return ok;
}

static gboolean name_is(const tagtree_node *node, const char *name)
{
    return node->name != NULL && strcmp(node->name, name) == 0;
}

/* The elements a path names, level by level: each level's matches are in
 * document order, so their children in order are too. */
static GList *follow_path(tagtree_node *root, const char *path)
{
    char **steps = g_strsplit(path + 1, "/", -1);
    GList *level = g_list_prepend(NULL, root), *next, *cell, *child;
    guint i;

    for (i = 0; steps[i] != NULL && level != NULL; i++) {
        char *name = NULL;
        unsigned long k;

        read_step(steps[i], &name, &k);
        next = NULL;
        if (i == 0) {
            if (name_is(root, name) && k <= 1)
                next = g_list_prepend(next, root);
        } else {
            for (cell = level; cell != NULL; cell = cell->next) {
                unsigned long seen = 0;

                for (child = ((tagtree_node *)cell->data)->children; child != NULL;
                     child = child->next)
                    if (name_is(child->data, name) && (k == 0 || ++seen == k)) {
                        next = g_list_prepend(next, child->data);
                        if (k != 0)
                            break;
                    }
            }
        }
        g_free(name);
        g_list_free(level);
        level = g_list_reverse(next);
    }
    g_strfreev(steps);
    return level;
}

GList *tool_select(tagtree_node *root, const char *target, const GPtrArray *tests,
                   tool_name_resolver resolve, gpointer data)
{
    GList *matches = target[0] == '/' ? follow_path(root, target) : tagtree_find_tags(root, target);
    GList *cell = matches, *next;

    while (cell != NULL) {
        next = cell->next;
        if (!passes(cell->data, tests, resolve, data))
            matches = g_list_delete_link(matches, cell);
        cell = next;
    }
    return matches;
}

/* The path find would print for node, for messages. */
char *tool_node_path(tagtree_node *node)
{
    GString *path = g_string_new(NULL);
    GPtrArray *climb = g_ptr_array_new();
    tagtree_node *up;
    guint level;

    for (up = node; up != NULL; up = up->parent)
        g_ptr_array_add(climb, up);
    for (level = climb->len; level-- > 0;) {
        tagtree_node *step = g_ptr_array_index(climb, level);
        const char *name = step->name != NULL ? step->name : "";
        guint position = 0, total = 0;
        GList *sibling;

        g_string_append_printf(path, "/%s", name);
        if (step->parent == NULL)
            continue;
        for (sibling = step->parent->children; sibling != NULL; sibling = sibling->next)
            if (name_is(sibling->data, name)) {
                total++;
                if (sibling->data == step)
                    position = total;
            }
        if (total > 1)
            g_string_append_printf(path, "[%u]", position);
    }
    g_ptr_array_free(climb, TRUE);
    return g_string_free(path, FALSE);
}
