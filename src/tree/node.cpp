// Node records: creation, the three string fields, linking and unlinking.
#include "tree/tree_private.h"

namespace tagtree {

void set_depth(tagtree_node *node, int32_t depth) noexcept
{
    node->depth = depth;
    // Pre-order reaches every parent before its children.
    walk_preorder(node, [node](tagtree_node *n) {
        if (n != node)
            n->depth = n->parent->depth + 1;
        return true;
    });
}

}  // namespace tagtree

using tagtree::set_depth;

// Replaces *field with a copy of value (or null); the copy is taken first
// so value may be the field's own string.
static void replace_string(char **field, const char *value) noexcept
{
    char *copy = g_strdup(value);
    g_free(*field);
    *field = copy;
}

// Takes node out of its parent's list without renumbering; the caller sets
// the depths of the subtree once it knows the final position.
static void detach(tagtree_node *node) noexcept
{
    tagtree_node *parent = node->parent;
    if (!parent)
        return;
    node->parent = nullptr;
    parent->children = g_list_remove_all(parent->children, node);
}

// True when parent lies in child's subtree, child itself included. Two
// searches run in step, one through child's subtree and one up from parent
// through its ancestors, and the first to finish decides: the check costs
// no more than the shorter of the two, so hanging a small subtree deep in a
// tall tree stays cheap, and a large subtree costs no more than the depth
// renumbering that follows. Only the links are trusted, not the depths.
static bool would_cycle(tagtree_node *parent, tagtree_node *child) noexcept
{
    bool cycle = false;
    const tagtree_node *up = parent;
    tagtree::walk_preorder(child, [&](tagtree_node *n) {
        if (n == parent)
            cycle = true;
        else if ((up = up->parent) == child)
            cycle = true;
        return !cycle && up;
    });
    return cycle;
}

extern "C" {

tagtree_node *tagtree_create_node(void) noexcept
{
    return g_slice_new0(tagtree_node);
}

void tagtree_set_name(tagtree_node *node, const char *name) noexcept
{
    if (node)
        replace_string(&node->name, name);
}

void tagtree_set_text(tagtree_node *node, const char *text) noexcept
{
    if (node)
        replace_string(&node->text, text);
}

void tagtree_set_namespace(tagtree_node *node, const char *uri) noexcept
{
    if (node)
        replace_string(&node->namespace_uri, uri);
}

void tagtree_add_child(tagtree_node *parent, tagtree_node *child) noexcept
{
    if (!parent || !child)
        return;
    if (would_cycle(parent, child)) {
        g_log(nullptr, G_LOG_LEVEL_WARNING,
              "tagtree_add_child: refusing to add a node beneath itself or its own descendant");
        return;
    }
    detach(child);
    parent->children = g_list_append(parent->children, child);
    child->parent = parent;
    set_depth(child, parent->depth + 1);
}

void tagtree_unlink_node(tagtree_node *node) noexcept
{
    if (!node || !node->parent)
        return;
    detach(node);
    set_depth(node, 0);
}

}  // extern "C"
