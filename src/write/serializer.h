// SPDX-License-Identifier: MIT
// The serializer: a node and its subtree as indented XML text.
#pragma once

#include "tagtree.h"
#include "write/output_buffer.h"

namespace tagtree {

// Serializes node and its subtree in the indented layout. Null when done;
// when the subtree cannot be written as well-formed XML (an element without
// a name, a name that is not an XML name, text that is not UTF-8 or holds a
// character XML does not allow, one attribute name twice, a namespace no
// prefix or default may be bound to), the reason in a new GLib string, with
// out holding a partial text.
char *serialize_subtree(output_buffer &out, const tagtree_node *node,
                        bool escape_newlines) noexcept;

}  // namespace tagtree
