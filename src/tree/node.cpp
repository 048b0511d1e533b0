// SPDX-License-Identifier: MIT
// Node records: creation, the three string fields, linking and unlinking.
#include <cstring>

#include "base/messages.h"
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

namespace {

// Replaces the field of node that heap_bit names with a copy of value (or
// null); the copy is taken first so value may be the field's own string.
// An old string in the arena is no longer reachable; the memory checkers
// are told, except of a namespace name, which the document's elements
// share.
void replace_string(tagtree_node *node, char **field, uint32_t heap_bit, const char *value) noexcept
{
    tagtree::node_header *header = tagtree::header_of(node);
    char *copy = g_strdup(value);
    if (header->flags & heap_bit)
        g_free(*field);
    else if (*field && heap_bit != tagtree::heap_namespace &&
             header->owner->memory_checker_watching())
        header->owner->retire(*field, std::strlen(*field) + 1);
    *field = copy;
    header->flags |= heap_bit;
    tagtree::note_edit(node);
}

// Takes node out of its parent's list without renumbering; the caller sets
// the depths of the subtree once it knows the final position.
void detach(tagtree_node *node) noexcept
{
    tagtree_node *parent = node->parent;
    if (!parent)
        return;
    node->parent = nullptr;
    tagtree::note_edit(parent);
    tagtree::note_edit(node);
    tagtree::splice_out(&parent->children, &tagtree::header_of(node)->link);
}

// True when parent lies in child's subtree, child itself included. Two
// searches run in step, one through child's subtree and one up from parent
// through its ancestors, and the first to finish decides: the check costs
// no more than the shorter of the two, so hanging a small subtree deep in a
// tall tree stays cheap, and a large subtree costs no more than the depth
// renumbering that follows. Only the links are trusted, not the depths.
bool would_cycle(tagtree_node *parent, tagtree_node *child) noexcept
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

}  // namespace

extern "C" {

tagtree_node *tagtree_create_node(void) noexcept
{
    auto *block = g_slice_new0(tagtree::node_block);
    block->header.flags = tagtree::heap_fields;
    block->header.link.data = &block->node;
    return &block->node;
}

void tagtree_set_name(tagtree_node *node, const char *name) noexcept
{
    if (node)
        replace_string(node, &node->name, tagtree::heap_name, name);
}

void tagtree_set_text(tagtree_node *node, const char *text) noexcept
{
    if (node)
        replace_string(node, &node->text, tagtree::heap_text, text);
}

void tagtree_set_namespace(tagtree_node *node, const char *uri) noexcept
{
    if (!node)
        return;
    replace_string(node, &node->namespace_uri, tagtree::heap_namespace, uri);
    tagtree::header_of(node)->flags &= ~uint32_t{tagtree::read_without_namespace};
}

void tagtree_add_child(tagtree_node *parent, tagtree_node *child) noexcept
{
    if (!parent || !child)
        return;
    if (would_cycle(parent, child)) {
        tagtree::log(tagtree::log_message::add_child_cycle);
        return;
    }
    detach(child);
    tagtree::note_edit(parent);
    tagtree::note_edit(child);
    tagtree::splice_append(&parent->children, &tagtree::header_of(child)->link);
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
