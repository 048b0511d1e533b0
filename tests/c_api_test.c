/* SPDX-License-Identifier: MIT */
/* The header used from C: record layout and a small tree built and freed. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "tagtree.h"

/* Exercises the tree interface as a plain C caller sees it: first the byte offsets of the two
   public records, then one parent and one child taken through building, lookup, walking and
   removal. The steps share the same two nodes, so their order matters. A failed check prints its
   condition and returns 1 from the enclosing function, which ends the program there. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            return 1;                                                                              \
        }                                                                                          \
    } while (0)

/* The counter travels through user_data, which must point to an int the caller has already set to
   zero. */
static void count_node(tagtree_node *node, gpointer user_data)
{
    (void)node;
    ++*(int *)user_data;
}

int main(void)
{
    tagtree_node *root, *child;
    GList *all;
    int visited = 0;

    /* Field order and widths are part of the interface. */
    CHECK(offsetof(tagtree_node, parent) == 0);
    CHECK(offsetof(tagtree_node, name) == sizeof(void *));
    CHECK(offsetof(tagtree_node, text) == 2 * sizeof(void *));
    CHECK(offsetof(tagtree_node, attributes) == 3 * sizeof(void *));
    CHECK(offsetof(tagtree_node, children) == 4 * sizeof(void *));
    CHECK(offsetof(tagtree_node, namespace_uri) == 5 * sizeof(void *));
    /* Six pointers come before it: byte 24 with 4-byte pointers, 48 with 8-byte ones. */
    CHECK(offsetof(tagtree_node, depth) == 6 * sizeof(void *));
    /* sizeof does not evaluate its operand, so the null pointer is never followed. */
    CHECK(sizeof(((tagtree_node *)0)->depth) == 4);
    /* 28 bytes on 32-bit targets (MIPS o32), 56 with the tail padding of 64-bit ones. */
    CHECK(sizeof(tagtree_node) == (sizeof(void *) == 4 ? 28 : 56));
    CHECK(offsetof(tagtree_attribute, name) == 0);
    CHECK(offsetof(tagtree_attribute, value) == sizeof(void *));

    root = tagtree_create_node();
    child = tagtree_create_node();
    tagtree_set_name(root, "root");
    tagtree_set_name(child, "child");
    tagtree_set_text(child, "hello");
    tagtree_add_attribute(child, "id", "1");
    tagtree_add_child(root, child);
    CHECK(child->parent == root && child->depth == 1);
    CHECK(strcmp(tagtree_get_attribute_value(child, "id"), "1") == 0);

    tagtree_iterate_depth(root, count_node, &visited);
    /* The walk counts its starting node too: root and child make 2. */
    CHECK(visited == 2);

    /* Lists handed out are plain GLists the caller frees. */
    all = tagtree_get_all_tags(root);
    CHECK(g_list_length(all) == 2 && all->data == root);
    /* Frees only the list cells; the nodes stay in the tree and are used below. */
    g_list_free(all);
    CHECK(tagtree_find_tag_with_attribute(root, "child", "id", "1") == child);

    tagtree_remove_node(child);
    /* NULL is GLib's empty list, expected once the only child is gone. */
    CHECK(root->children == NULL);
    tagtree_free_tree(root);
    return 0;
}
