// SPDX-License-Identifier: MIT
// Releasing whole trees.
#include <cstring>

#include "tree/record_layout.h"
#include "tree/tree_private.h"

namespace {

// Counts released nodes per arena, telling the arena once per run of nodes
// from it rather than once per node.
class arena_release {
public:
    ~arena_release() { flush(); }

    void count(tagtree::document_arena *arena) noexcept
    {
        if (arena != arena_) {
            flush();
            arena_ = arena;
        }
        ++nodes_;
    }

private:
    void flush() noexcept
    {
        if (arena_)
            arena_->drop_nodes(nodes_);
        nodes_ = 0;
    }

    tagtree::document_arena *arena_ = nullptr;
    std::size_t nodes_ = 0;
};

// Releases one node's strings, attributes and record; its children are
// left to the caller. A parsed node's attributes are only visited when
// some of them are GLib blocks or the memory checkers are told.
void release_record(tagtree_node *node, arena_release &released) noexcept
{
    tagtree::node_block *block = tagtree::block_of(node);
    const uint32_t flags = block->header.flags;
    tagtree::document_arena *arena = block->header.owner;
    if (!arena || (flags & tagtree::heap_attributes) || arena->memory_checker_watching()) {
        uint32_t parsed = block->header.parsed_attributes;
        GList *a = node->attributes;
        for (uint32_t index = 0; a; ++index) {
            GList *next = a->next;
            tagtree::release_attribute(static_cast<tagtree_attribute *>(a->data),
                                       index < parsed ? arena : nullptr);
            a = next;
        }
    }
    if (flags & tagtree::heap_text)
        g_free(node->text);
    if (flags & tagtree::heap_name)
        g_free(node->name);
    if (flags & tagtree::heap_namespace)
        g_free(node->namespace_uri);
    if (!arena) {
        g_slice_free(tagtree::node_block, block);
        return;
    }
    if (arena->memory_checker_watching() && node->text && !(flags & tagtree::heap_text))
        arena->retire(node->text, std::strlen(node->text) + 1);
    if (arena->memory_checker_watching())
        arena->release(block, tagtree::checked_node_extent(block));
    released.count(arena);
}

// Releases every node of the tree under root without a node list: the
// cursor moves past each node's cell, and takes its children, before the
// node is released. Nodes go in document order, which is the order the
// parser allocated them in, so the release sweeps memory forward.
void release_tree(tagtree_node *root) noexcept
{
    arena_release released;
    tagtree::tree_cursor cursor(root);
    release_record(root, released);
    while (tagtree_node *node = cursor.next()) {
        cursor.descend(node);
        release_record(node, released);
    }
}

}  // namespace

extern "C" {

void tagtree_free_tree(tagtree_node *node) noexcept
{
    // Only a root is released; a node inside a tree is left alone.
    if (!node || node->depth != 0 || node->parent)
        return;
    // A document nothing has touched since the parse goes with its arena.
    tagtree::document_arena *arena = tagtree::header_of(node)->owner;
    if (arena && arena->root() == node && !arena->edited()) {
        arena->destroy();
        return;
    }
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
