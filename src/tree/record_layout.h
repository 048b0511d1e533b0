// SPDX-License-Identifier: MIT
// The layout of the records a parse puts in a document arena, in one
// place: the parser lays them out, and their release measures them again
// for the memory checkers.
//
// A node record is a node_block in the node stream; an attribute record is
// an attribute_block followed by its value in the attribute stream. Names
// are shared between the records of a document, except for the memory
// checkers: then each record keeps its own copy of its name right after
// it (after the value for an attribute), so that a name read after its
// record is released is reported.
#pragma once

#include <cstddef>
#include <cstring>

#include "tree/tree_private.h"

namespace tagtree {

// Bytes of a parsed node record whose own copy of its name takes
// own_name_size bytes (0 when the name is shared).
inline std::size_t parsed_node_size(std::size_t own_name_size) noexcept
{
    return sizeof(node_block) + own_name_size;
}

// Where a parsed node record keeps its own copy of its name.
inline char *parsed_node_own_name(node_block *block) noexcept
{
    return reinterpret_cast<char *>(block + 1);
}

// Bytes of a parsed attribute record with a value of value_size bytes
// (its NUL included) and its own name copy of own_name_size bytes.
inline std::size_t parsed_attribute_size(std::size_t value_size, std::size_t own_name_size) noexcept
{
    return sizeof(attribute_block) + value_size + own_name_size;
}

// Where a parsed attribute record keeps its value; its own copy of its
// name follows the value.
inline char *parsed_attribute_value(attribute_block *block) noexcept
{
    return reinterpret_cast<char *>(block + 1);
}

// The bytes a parsed node record takes as laid out for the memory
// checkers. A name replaced since (a GLib block) left its copy retired.
inline std::size_t checked_node_extent(const node_block *block) noexcept
{
    const char *name = block->node.name;
    const bool own_name = name && !(block->header.flags & heap_name);
    return parsed_node_size(own_name ? std::strlen(name) + 1 : 0);
}

// The same for a parsed attribute record.
inline std::size_t checked_attribute_extent(const attribute_block *block) noexcept
{
    return parsed_attribute_size(std::strlen(block->attribute.value) + 1,
                                 std::strlen(block->attribute.name) + 1);
}

}  // namespace tagtree
