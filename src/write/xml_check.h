// What the serializer checks before it writes an element, so that it never
// writes a document that an XML 1.0 parser refuses: names are XML names as
// expat reads them in UTF-8, text, values and namespace names are UTF-8
// holding only characters XML 1.0 allows, and no start tag holds one
// attribute name twice.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tagtree.h"

namespace tagtree {

// Why an element cannot be written; node is null while there is no fault.
struct WriteFault {
    const tagtree_node *node = nullptr;
    const char *reason = nullptr;  // fixed text
    std::optional<std::string> attribute;  // the attribute named in the reason
};

// The reason as logged after "Cannot write XML: ", in a new GLib string.
char *describe_fault(const WriteFault &fault) noexcept;

// Whether name (NUL-terminated) is an XML 1.0 name that expat accepts in a
// UTF-8 document without namespace processing.
bool is_xml_name(const char *name) noexcept;

// Each check covers what write_start_tag writes of node and is made just
// before it is written; false (and *fault set) when it cannot be written.
// The element's name and namespace name:
bool check_element(const tagtree_node *node, WriteFault *fault) noexcept;
// One attribute's name and value. *may_clash is set when the attribute is
// written under a name that another attribute or a declaration may also
// have (a plain "xmlns", or a namespaced name written without a generated
// prefix): the written start tag must then be looked at
// (has_duplicate_attribute) before it is closed. Stored names are unique
// and generated prefixes skip the taken ones, so no other name can meet.
bool check_attribute(const tagtree_node *node, const tagtree_attribute *attr, bool *may_clash,
                     WriteFault *fault) noexcept;
// The element's text, which is not null; its length goes to *length.
bool check_text(const tagtree_node *node, size_t *length, WriteFault *fault) noexcept;

// attributes is the written start tag after the element name: a run of
// ` name="value"` with values escaped. True (and the name in *fault) when
// one name stands there twice.
bool has_duplicate_attribute(std::string_view attributes, const tagtree_node *node,
                             WriteFault *fault) noexcept;

}  // namespace tagtree
