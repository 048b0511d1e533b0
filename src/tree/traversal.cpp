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
    // Each stack entry is a family whose members still have to have their
    // own children visited, in list order: all of a node's children are
    // called before the walk descends into the first of them.
    std::vector<GList *> families;
    for (GList *c = node->children; c; c = c->next)
        func(static_cast<tagtree_node *>(c->data), user_data);
    if (node->children)
        families.push_back(node->children);
    while (!families.empty()) {
        GList *cell = families.back();
        if (cell->next)
            families.back() = cell->next;
        else
            families.pop_back();
        auto *member = static_cast<tagtree_node *>(cell->data);
        for (GList *c = member->children; c; c = c->next)
            func(static_cast<tagtree_node *>(c->data), user_data);
        if (member->children)
            families.push_back(member->children);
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
