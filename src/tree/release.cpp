// Releasing whole trees.
#include "tree/tree_private.h"

// Releases every node of the tree under root, without a node list: each
// node's children are taken onto an explicit stack before it is freed.
static void release_tree(tagtree_node *root) noexcept
{
    std::vector<tagtree_node *> pending{root};
    while (!pending.empty()) {
        tagtree_node *node = pending.back();
        pending.pop_back();
        for (GList *a = node->attributes; a; a = a->next)
            tagtree::release_attribute(static_cast<tagtree_attribute *>(a->data));
        g_list_free(node->attributes);
        for (GList *c = node->children; c; c = c->next)
            pending.push_back(static_cast<tagtree_node *>(c->data));
        g_list_free(node->children);
        g_free(node->text);
        g_free(node->name);
        g_free(node->namespace_uri);
        g_free(node);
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
