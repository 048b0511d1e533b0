// SPDX-License-Identifier: MIT
// Tree model internals shared with search, reading and writing: the
// hidden record headers, list splicing and the one tree cursor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/containers.h"
#include "tagtree.h"
#include "tree/arena.h"

namespace tagtree {

// Links cell at the end of the list at *head whose last cell is *tail (null
// for an empty list), in constant time; cell->next must already be null.
inline void append_at_tail(GList **head, GList **tail, GList *cell) noexcept
{
    cell->prev = *tail;
    if (*tail)
        (*tail)->next = cell;
    else
        *head = cell;
    *tail = cell;
}

// Builds a GList front to back in constant time per cell by keeping its
// tail, so long result lists never pay g_list_append's walk.
struct list_builder {
    GList *head = nullptr;
    GList *tail = nullptr;

    void append(gpointer data) noexcept
    {
        // A cell as g_list_alloc makes it, without clearing what is set.
        auto *cell = g_slice_new(GList);
        cell->data = data;
        cell->next = nullptr;
        append_at_tail(&head, &tail, cell);
    }
};

// Sets node's depth to depth and renumbers its whole subtree below it.
void set_depth(tagtree_node *node, int32_t depth) noexcept;

// Every record has a hidden header in front of it: the arena it lives in
// (null for a node built by hand, which comes from GLib's slice allocator,
// as do its strings), which of its strings are GLib blocks, and the GList
// cell that holds it in its parent's children or its node's attributes. A
// record's cell is always its own, so linking and unlinking splice lists
// without allocating; callers only read the lists.

// Node header flags. The three field bits say the string is a GLib block
// (set for every field of a hand-built node and by the setters); the
// others are facts the record has no room for.
enum node_flag : uint32_t {
    heap_name = 1u << 0,
    heap_text = 1u << 1,
    heap_namespace = 1u << 2,
    heap_attributes = 1u << 3,  // some attribute was added by hand
    // The parser read the element in no namespace under a parent that has
    // one (xmlns=""); cleared when the node's own namespace is set. The
    // serializer then declares xmlns="" while the node has no namespace
    // and its parent has one, wherever it was moved.
    read_without_namespace = 1u << 4,
    heap_fields = heap_name | heap_text | heap_namespace | heap_attributes,
};

struct node_header {
    document_arena *owner;  // null: built by hand
    uint32_t flags;
    // The first parsed_attributes attributes live in the arena, the rest
    // (added by hand, always appended) are GLib blocks.
    uint32_t parsed_attributes;
    GList link;  // data is the node
};

struct node_block {
    node_header header;
    tagtree_node node;
};

// An attribute's kind follows from its place in its node's list.
struct attribute_block {
    GList link;  // data is the attribute
    tagtree_attribute attribute;
};

inline node_block *block_of(const tagtree_node *node) noexcept
{
    return reinterpret_cast<node_block *>(
        reinterpret_cast<char *>(const_cast<tagtree_node *>(node)) - offsetof(node_block, node));
}

inline node_header *header_of(const tagtree_node *node) noexcept
{
    return &block_of(node)->header;
}

inline attribute_block *block_of(const tagtree_attribute *attr) noexcept
{
    return reinterpret_cast<attribute_block *>(
        reinterpret_cast<char *>(const_cast<tagtree_attribute *>(attr)) -
        offsetof(attribute_block, attribute));
}

// Notes a change to node for its arena, which then walks on release.
inline void note_edit(const tagtree_node *node) noexcept
{
    if (document_arena *arena = header_of(node)->owner)
        arena->note_edit();
}

// Appends cell at the end of the list at *head (walking to its end).
inline void splice_append(GList **head, GList *cell) noexcept
{
    GList *last = g_list_last(*head);
    cell->next = nullptr;
    cell->prev = last;
    if (last)
        last->next = cell;
    else
        *head = cell;
}

// Takes cell out of the list at *head.
inline void splice_out(GList **head, GList *cell) noexcept
{
    if (cell->prev)
        cell->prev->next = cell->next;
    else
        *head = cell->next;
    if (cell->next)
        cell->next->prev = cell->prev;
    cell->prev = cell->next = nullptr;
}

// A new hand-built attribute record holding copies of name and value.
tagtree_attribute *new_attribute(const char *name, const char *value) noexcept;

// Releases an attribute record and its strings: GLib blocks when arena is
// null, otherwise memory of that arena.
void release_attribute(tagtree_attribute *attr, document_arena *arena) noexcept;

// True when the parser read node in no namespace under a namespaced
// parent (the serializer then declares xmlns="" while it still has none).
inline bool read_in_no_namespace(const tagtree_node *node) noexcept
{
    return header_of(node)->flags & read_without_namespace;
}

// The walks' one way through a subtree, without recursion: the nodes below
// a start in pre-order, family by family. It keeps, per level, the next
// cell of a children list, so depth costs heap, not call stack. next()
// moves past a node's cell before handing the node out, and descend(node)
// makes node's children come before its following siblings; a walk that
// does not descend into a node skips its subtree, and one that releases a
// node after descending into it never touches it again.
class tree_cursor {
public:
    explicit tree_cursor(const tagtree_node *start) noexcept { descend(start); }

    void descend(const tagtree_node *node) noexcept
    {
        if (node->children)
            pending_.push_back(node->children);
    }

    // The next node, or null when the walk is over.
    tagtree_node *next() noexcept
    {
        if (pending_.empty())
            return nullptr;
        GList *cell = pending_.back();
        if (cell->next)
            pending_.back() = cell->next;
        else
            pending_.pop_back();
        return static_cast<tagtree_node *>(cell->data);
    }

private:
    growable_array<GList *> pending_;
};

// Pre-order depth-first walk from start (included) over the live children
// lists. visit returns false to stop the walk early. Only the cells of
// siblings still to come are kept: a node's first child is gone to
// straight away, so a chain or a wide family costs no stack at all.
template <typename Visit>
void walk_preorder(tagtree_node *start, Visit &&visit)
{
    if (!visit(start))
        return;
    growable_array<GList *> later;
    GList *cell = start->children;
    for (;;) {
        if (!cell) {
            if (later.empty())
                return;
            cell = later.back();
            later.pop_back();
        }
        auto *node = static_cast<tagtree_node *>(cell->data);
        if (!visit(node))
            return;
        if (node->children) {
            if (cell->next)
                later.push_back(cell->next);
            cell = node->children;
        } else {
            cell = cell->next;
        }
    }
}

// Depth-first walk from start (included) that enters each node before its
// subtree and leaves it after, in the order of the recursive walk. It
// keeps no stack of its own: the nodes entered and not yet left are the
// path up the parent links from the deepest of them, and before the next
// node of the cursor is entered, that path is left up to its parent.
// enter returns false to stop the walk early (false is returned then).
template <typename Enter, typename Leave>
bool walk_enter_leave(const tagtree_node *start, Enter &&enter, Leave &&leave)
{
    if (!enter(start))
        return false;
    const tagtree_node *open = start;  // the deepest node entered and not left
    tree_cursor cursor(start);
    while (const tagtree_node *node = cursor.next()) {
        for (; open != node->parent; open = open->parent)
            leave(open);
        if (!enter(node))
            return false;
        if (node->children) {
            cursor.descend(node);
            open = node;
        } else {
            leave(node);
        }
    }
    for (; open != start; open = open->parent)
        leave(open);
    leave(start);
    return true;
}

}  // namespace tagtree
