// SPDX-License-Identifier: MIT
// What the serializer checks as it writes an element, so that it never
// writes a document that an XML 1.0 parser refuses: names are XML names as
// expat reads them in UTF-8, text, values and namespace names are UTF-8
// holding only characters XML 1.0 allows, and no start tag holds one
// attribute name twice. Character data is checked by the escaper as it
// writes it (escape.h); this file holds the rules and the messages.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/xml_facts.h"
#include "tagtree.h"

namespace tagtree {

// Why an element cannot be written; node is null while there is no fault.
struct write_fault {
    write_fault() noexcept = default;
    ~write_fault() { g_free(attribute); }
    write_fault(const write_fault &) = delete;
    write_fault &operator=(const write_fault &) = delete;

    const tagtree_node *node = nullptr;
    const char *reason = nullptr;  // fixed text
    char *attribute = nullptr;     // the attribute named in the reason (a GLib string), or null
};

// The reason as logged after "Cannot write XML: ", in a new GLib string.
char *describe_fault(const write_fault &fault) noexcept;

// Whether name (NUL-terminated) is an XML 1.0 name that expat accepts in a
// UTF-8 document without namespace processing.
bool is_xml_name(const char *name) noexcept;

enum class text_verdict { ok, not_utf8, forbidden };

// The verdict on the character at *at, a byte from 0x80 on or a control
// character, as character data; *at moves past it when it is allowed. end
// bounds the look at the sequence (a NUL before it ends one just as well).
text_verdict check_char_closely(const unsigned char **at, const unsigned char *end) noexcept;

// The same, called for each such character as it is written: most are
// sequences of two or three bytes whose lead byte alone rules out an
// overlong form, a surrogate and a noncharacter (all leads but C0, C1,
// E0, ED, EF and those from F0 on), which need only their continuation
// bytes.
inline text_verdict check_char(const unsigned char **at, const unsigned char *end) noexcept
{
    const unsigned char *p = *at;
    auto continues = [](unsigned char c) { return (c & 0xc0) == 0x80; };
    if (p[0] >= 0xc2 && p[0] <= 0xdf && end - p >= 2 && continues(p[1])) {
        *at = p + 2;
        return text_verdict::ok;
    }
    if (p[0] >= 0xe1 && p[0] <= 0xee && p[0] != 0xed && end - p >= 3 && continues(p[1]) &&
        continues(p[2])) {
        *at = p + 3;
        return text_verdict::ok;
    }
    return check_char_closely(at, end);
}

// The pieces of an element whose character data is checked as written.
enum class char_data { text, attribute_value, attribute_namespace, element_namespace };

// Records why piece cannot be written (verdict is not ok); false, for
// returning at once. attribute is the name of the attribute concerned.
bool set_char_data_fault(write_fault *fault, const tagtree_node *node, char_data piece,
                         text_verdict verdict, const char *attribute = nullptr) noexcept;

// The element name's fault, for a name that is not a plain ASCII one.
bool check_element_name(const tagtree_node *node, write_fault *fault) noexcept;

// The element's namespace name, checked on its own: where the serializer
// does not write it (the subtree's root inherits it) and, since it is
// reported before them, when an attribute is found at fault.
bool check_namespace(const tagtree_node *node, write_fault *fault) noexcept;

// An attribute name that is not a plain ASCII one: an XML name, or
// "uri*local" with local an XML name without colons (*star is set to its
// last '*', or null for a plain name). *may_clash is set
// when the attribute is written under a name that another attribute or a
// declaration may also have (a plain "xmlns", or a namespaced name written
// without a generated prefix): the written start tag must then be looked
// at (has_duplicate_attribute) before it is closed. Stored names are
// unique and generated prefixes skip the taken ones, so no other name can
// meet. The namespace name is checked where its declaration is written.
// With is_name_known (a name that expat read from UTF-8), only *star and
// *may_clash are worked out.
bool check_attribute_name(const tagtree_node *node, const char *name, bool is_name_known,
                          const char **star, bool *may_clash, write_fault *fault) noexcept;

// An attribute's namespace name that no prefix may be bound to (the one
// of the declarations): false, and the fault recorded.
bool check_attribute_namespace(const tagtree_node *node, std::string_view uri,
                               const char *attribute, write_fault *fault) noexcept;

// A literal "xmlns" attribute declares the default namespace of its
// element: its value must be the namespace the element is written in
// (its own, or the parent's that it takes when it has none), or the
// element would read back in another. Where neither element nor parent
// has a namespace (a tree read in plain mode), it is an attribute like
// any other. False, and the fault recorded, when it would move it.
bool check_literal_default(const tagtree_node *node, const char *value,
                           write_fault *fault) noexcept;

// The same for the namespace name of an element declared as its default.
bool check_default_namespace(const tagtree_node *node, write_fault *fault) noexcept;

// attributes is the written start tag after the element name: a run of
// ` name="value"` with values escaped. True (and the name in *fault) when
// one name stands there twice.
bool has_duplicate_attribute(std::string_view attributes, const tagtree_node *node,
                             write_fault *fault) noexcept;

}  // namespace tagtree
