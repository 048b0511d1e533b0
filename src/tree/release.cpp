// Releasing whole trees.
#include "tree/tree_private.h"

// Releases one node's strings, attributes and record; its children list is
// left to the caller.
static void release_record(tagtree_node *node) noexcept
{
    GList *a = node->attributes;
    while (a) {
        GList *next = a->next;
        tagtree::release_attribute(static_cast<tagtree_attribute *>(a->data));
        g_list_free_1(a);
        a = next;
    }
    g_free(node->text);
    g_free(node->name);
    g_free(node->namespace_uri);
    g_slice_free(tagtree_node, node);
}

// Releases every node of the tree under root without a node list: the
// walk keeps, per level, the next cell of a children list, and releases
// each cell as it moves past it. Nodes go in document order, which is the
// order the parser allocated them in, so the release sweeps memory forward.
static void release_tree(tagtree_node *root) noexcept
{
    std::vector<GList *> pending;
    if (root->children)
        pending.push_back(root->children);
    release_record(root);
    while (!pending.empty()) {
        GList *cell = pending.back();
        auto *node = static_cast<tagtree_node *>(cell->data);
        if (cell->next)
            pending.back() = cell->next;
        else
            pending.pop_back();
        g_list_free_1(cell);
        if (node->children)
            pending.push_back(node->children);
        release_record(node);
    }
}

extern "C" {

void tagtree_free_tree(tagtree_node *node) noexcept
{
    // Only a root is released; a node inside a tree is left alone.
    if (!node || node->depth != 0 || node->parent)
        return;
    release_tree(node);
}

void tagtree_remove_node(tagtree_node *node) noexcept
{
    if (!node)
        return;
    tagtree_unlink_node(node);
    tagtree_free_tree(node);
}

}  // extern "C"
