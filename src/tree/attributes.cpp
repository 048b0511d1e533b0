// SPDX-License-Identifier: MIT
// Attribute lists: lookup, add or replace (moving to the end), removal.
#include <cstring>

#include "tree/record_layout.h"
#include "tree/tree_private.h"

namespace tagtree {

// Finds, adds and removes a node's attributes, held in a GList whose cells are embedded in the
// attribute blocks. Parsed attributes live in the document's arena and come first; added ones are
// heap blocks appended behind them. parsed_attributes marks the border, so removal tells by
// position how each record must be released.
tagtree_attribute *new_attribute(const char *name, const char *value) noexcept
{
    auto *block = g_slice_new(attribute_block);
    block->link = {&block->attribute, nullptr, nullptr};
    block->attribute.name = g_strdup(name);
    block->attribute.value = g_strdup(value);
    return &block->attribute;
}

// A null arena means a heap record, whose strings and block are freed here. An arena record's
// memory stays until the whole arena is destroyed.
void release_attribute(tagtree_attribute *attr, document_arena *arena) noexcept
{
    attribute_block *block = block_of(attr);
    if (arena) {
        // Only the memory checkers see this.
        if (arena->memory_checker_watching())
            arena->release(block, checked_attribute_extent(block));
        return;
    }
    g_free(attr->name);
    g_free(attr->value);
    g_slice_free(attribute_block, block);
}

}  // namespace tagtree

extern "C" {

tagtree_attribute *tagtree_get_attribute(tagtree_node *node, const char *name) noexcept
{
    if (!node || !name)
        return nullptr;
    for (GList *cell = node->attributes; cell; cell = cell->next) {
        auto *attr = static_cast<tagtree_attribute *>(cell->data);
        if (std::strcmp(attr->name, name) == 0)
            return attr;
    }
    return nullptr;
}

// Null means no such attribute; otherwise the string still belongs to the record and must not be
// freed.
const char *tagtree_get_attribute_value(tagtree_node *node, const char *name) noexcept
{
    tagtree_attribute *attr = tagtree_get_attribute(node, name);
    return attr ? attr->value : nullptr;
}

void tagtree_remove_attribute(tagtree_node *node, const char *name) noexcept
{
    if (!node || !name)
        return;
    // name may be the string of a record being removed, so every record is
    // unlinked in one pass and only released once name is no longer read.
    tagtree::node_header *header = tagtree::header_of(node);
    struct removed_attribute {
        tagtree_attribute *attr;
        tagtree::document_arena *arena;
    };
    tagtree::growable_array<removed_attribute> removed;
    uint32_t index = 0;
    // Taken once, since index counts positions in the original list while the header's count
    // drops. With 2 parsed attributes and the first removed, the second has index 1 and still
    // counts as parsed; against the lowered count it would be passed to g_free.
    uint32_t parsed = header->parsed_attributes;
    GList *cell = node->attributes;
    while (cell) {
        GList *next = cell->next;
        auto *attr = static_cast<tagtree_attribute *>(cell->data);
        bool in_arena = index++ < parsed;
        if (std::strcmp(attr->name, name) == 0) {
            tagtree::splice_out(&node->attributes, cell);
            removed.push_back({attr, in_arena ? header->owner : nullptr});
            if (in_arena)
                header->parsed_attributes--;
        }
        cell = next;
    }
    if (!removed.empty())
        tagtree::note_edit(node);
    for (auto [attr, arena] : removed)
        tagtree::release_attribute(attr, arena);
}

void tagtree_add_attribute(tagtree_node *node, const char *name, const char *value) noexcept
{
    if (!node || !name || !value)
        return;
    // Copied before the removal, as name and value may point into the very attribute being
    // replaced.
    tagtree_attribute *attr = tagtree::new_attribute(name, value);
    tagtree_remove_attribute(node, attr->name);
    // Needed even after the removal, which notes an edit only when it found a match.
    tagtree::note_edit(node);
    tagtree::header_of(node)->flags |= tagtree::heap_attributes;
    tagtree::splice_append(&node->attributes, &tagtree::block_of(attr)->link);
}

}  // extern "C"
