// SPDX-License-Identifier: MIT
// The two tree walks and the list of all nodes of a subtree.
#include "tree/tree_private.h"

extern "C" {

void tagtree_iterate_depth(tagtree_node *node, tagtree_node_func func, gpointer user_data) noexcept
{
    if (!node || !func)
        return;
    tagtree::walk_preorder(node, [&](tagtree_node *n) {
        func(n, user_data);
        return true;
    });
}

void tagtree_iterate_width(tagtree_node *node, tagtree_node_func func, gpointer user_data) noexcept
{
    if (!node || !func)
        return;
    func(node, user_data);
    // The cursor goes through the families in pre-order: all of a node's
    // children are called before the walk descends into the first of them.
    for (GList *c = node->children; c; c = c->next)
        func(static_cast<tagtree_node *>(c->data), user_data);
    tagtree::tree_cursor families(node);
    while (tagtree_node *member = families.next()) {
        for (GList *c = member->children; c; c = c->next)
            func(static_cast<tagtree_node *>(c->data), user_data);
        families.descend(member);
    }
}

GList *tagtree_get_all_tags(tagtree_node *node) noexcept
{
    if (!node)
        return nullptr;
    tagtree::list_builder all;
    tagtree::walk_preorder(node, [&](tagtree_node *n) {
        all.append(n);
        return true;
    });
    return all.head;
}

}  // extern "C"
