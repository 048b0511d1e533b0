// Tree model internals shared with search and reading.
#pragma once

#include <vector>

#include "tagtree.h"

namespace tagtree {

// Builds a GList front to back in constant time per cell by keeping its
// tail, so long result lists never pay g_list_append's walk.
struct ListBuilder {
    GList *head = nullptr;
    GList *tail = nullptr;

    void append(gpointer data) noexcept
    {
        GList *cell = g_list_alloc();
        cell->data = data;
        cell->prev = tail;
        if (tail)
            tail->next = cell;
        else
            head = cell;
        tail = cell;
    }
};

// Sets node's depth to depth and renumbers its whole subtree below it.
void set_depth(tagtree_node *node, int32_t depth) noexcept;

// Node and attribute records come from GLib's slice allocator: callers
// never free a record themselves (only tagtree_free_tree and
// tagtree_remove_attribute do), and slices carry no per-block header, which
// keeps a parsed tree small and its allocation fast.

// A new attribute record that takes over the two GLib strings.
inline tagtree_attribute *new_attribute(char *name, char *value) noexcept
{
    auto *attr = g_slice_new(tagtree_attribute);
    attr->name = name;
    attr->value = value;
    return attr;
}

// Releases an attribute record and its two strings.
void release_attribute(tagtree_attribute *attr) noexcept;

// Pre-order depth-first walk from start (included) over the live children
// lists, with an explicit stack so depth costs heap, not call stack. visit
// returns false to stop the walk early.
template <typename Visit>
void walk_preorder(tagtree_node *start, Visit &&visit)
{
    if (!visit(start))
        return;
    std::vector<GList *> pending;  // next sibling cell to visit, per level
    if (start->children)
        pending.push_back(start->children);
    while (!pending.empty()) {
        GList *cell = pending.back();
        if (cell->next)
            pending.back() = cell->next;
        else
            pending.pop_back();
        auto *node = static_cast<tagtree_node *>(cell->data);
        if (!visit(node))
            return;
        if (node->children)
            pending.push_back(node->children);
    }
}

}  // namespace tagtree
