// SPDX-License-Identifier: MIT
// The serializer's checks of names, character data and attribute names:
// the rules and the messages, apart from the escaper's loop that applies them.
#include "write/xml_check.h"

#include <cstdint>
#include <cstring>

#include "base/containers.h"
#include "base/messages.h"
#include "write/escape.h"
#include "write/name_chars.h"

namespace tagtree {

namespace {

bool is_continuation(unsigned char c) noexcept
{
    return (c & 0xc0) == 0x80;
}

// Decodes the UTF-8 sequence at p as expat accepts it: no overlong form,
// no surrogate, nothing beyond U+10FFFF, and neither U+FFFE nor U+FFFF.
// Returns its length (0 when malformed) and the code point in *cp.
size_t decode(const unsigned char *p, uint32_t *cp) noexcept
{
    const unsigned char c = p[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    if (c >= 0xc2 && c <= 0xdf) {
        if (!is_continuation(p[1]))
            return 0;
        *cp = (uint32_t{c} & 0x1f) << 6 | (p[1] & 0x3f);
        return 2;
    }
    if (c >= 0xe0 && c <= 0xef) {
        if (!is_continuation(p[1]) || !is_continuation(p[2]))
            return 0;
        uint32_t v = (uint32_t{c} & 0x0f) << 12 | uint32_t{p[1] & 0x3fu} << 6 | (p[2] & 0x3f);
        if (v < 0x800 || (v >= 0xd800 && v <= 0xdfff) || v >= 0xfffe)
            return 0;
        *cp = v;
        return 3;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        if (!is_continuation(p[1]) || !is_continuation(p[2]) || !is_continuation(p[3]))
            return 0;
        uint32_t v = (uint32_t{c} & 0x07) << 18 | uint32_t{p[1] & 0x3fu} << 12 |
                     uint32_t{p[2] & 0x3fu} << 6 | (p[3] & 0x3f);
        if (v < 0x10000 || v > 0x10ffff)
            return 0;
        *cp = v;
        return 4;
    }
    return 0;
}

bool in_pages(const uint8_t (&index)[256], uint32_t cp) noexcept
{
    return name_chars::is_name_char(index, cp) != 0;
}

// The byte after the character at p when it is a name character beyond
// ASCII of the class index gives (start or name), else p.
const unsigned char *skip_name_char(const unsigned char *p, const uint8_t (&index)[256]) noexcept
{
    uint32_t cp = 0;
    const size_t n = decode(p, &cp);
    return n != 0 && in_pages(index, cp) ? p + n : p;
}

// The first byte at or after p that does not continue a name begun there
// (p itself when no name begins there); with colons false, colons end it.
// p is NUL-terminated, so the look at a sequence never passes its end.
// Most names are short and ASCII: one table look per byte.
const unsigned char *scan_name(const unsigned char *p, bool colons) noexcept
{
    using namespace byte_class;
    const unsigned char colon_stops = colons ? 0 : colon;
    if (*p >= 0x80) {
        const unsigned char *next = skip_name_char(p, name_chars::start_index);
        if (next == p)
            return p;
        p = next;
    } else if (classes.of[*p] & (not_start | string_end | colon_stops)) {
        return p;
    } else {
        p++;
    }
    for (;;) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (classes.of[c] & (not_name | string_end | colon_stops))
                return p;
            p++;
        } else {
            const unsigned char *next = skip_name_char(p, name_chars::name_index);
            if (next == p)
                return p;
            p = next;
        }
    }
}

// Whether the NUL-terminated s is a name.
bool is_name(const char *s, bool colons) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    const unsigned char *end = scan_name(p, colons);
    return end != p && *end == '\0';
}

bool is_allowed_control(unsigned char c) noexcept
{
    return c == '\t' || c == '\n' || c == '\r';
}

// Character data as XML 1.0 allows it: UTF-8 of Char only. The markup
// characters are escaped by the writer and need no look here.
text_verdict check_text(std::string_view text) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *end = p + text.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p - 0x20) < 0x60) {  // printable ASCII
            p++;
            continue;
        }
        if (text_verdict verdict = check_char(&p, end); verdict != text_verdict::ok)
            return verdict;
    }
    return text_verdict::ok;
}

// Records a fault; false, for returning at once.
bool set_fault(write_fault *fault, const tagtree_node *node, write_reason reason,
               const char *attribute = nullptr) noexcept
{
    fault->node = node;
    fault->reason = reason_text(reason);
    g_free(fault->attribute);
    fault->attribute = g_strdup(attribute);  // null stays null
    return false;
}

}  // namespace

bool is_xml_name(const char *name) noexcept
{
    return is_name(name, true);
}

text_verdict check_char_closely(const unsigned char **at, const unsigned char *end) noexcept
{
    const unsigned char *p = *at;
    const unsigned char c = *p;
    if (c < 0x80) {
        if (c < 0x20 && !is_allowed_control(c))
            return text_verdict::forbidden;
        *at = p + 1;
        return text_verdict::ok;
    }
    uint32_t cp = 0;
    size_t n = decode(p, &cp);
    if (n == 0 || static_cast<size_t>(end - p) < n) {
        // U+FFFE and U+FFFF are well-formed UTF-8 but no XML character.
        const bool noncharacter =
            c == 0xef && end - p >= 3 && p[1] == 0xbf && (p[2] == 0xbe || p[2] == 0xbf);
        return noncharacter ? text_verdict::forbidden : text_verdict::not_utf8;
    }
    *at = p + n;
    return text_verdict::ok;
}

bool set_char_data_fault(write_fault *fault, const tagtree_node *node, char_data piece,
                         text_verdict verdict, const char *attribute) noexcept
{
    const bool not_utf8 = verdict == text_verdict::not_utf8;
    write_reason reason = write_reason::text_not_utf8;
    switch (piece) {
    case char_data::text:
        reason = not_utf8 ? write_reason::text_not_utf8 : write_reason::text_not_allowed;
        break;
    case char_data::attribute_value:
        reason = not_utf8 ? write_reason::attribute_value_not_utf8
                          : write_reason::attribute_value_not_allowed;
        break;
    case char_data::attribute_namespace:
        reason = not_utf8 ? write_reason::attribute_namespace_not_utf8
                          : write_reason::attribute_namespace_not_allowed;
        break;
    case char_data::element_namespace:
        reason = not_utf8 ? write_reason::namespace_not_utf8 : write_reason::namespace_not_allowed;
        break;
    }
    return set_fault(fault, node, reason, attribute);
}

bool check_element_name(const tagtree_node *node, write_fault *fault) noexcept
{
    if (!node->name || !*node->name)
        return set_fault(fault, node, write_reason::element_without_name);
    return is_xml_name(node->name) || set_fault(fault, node, write_reason::element_name);
}

bool check_namespace(const tagtree_node *node, write_fault *fault) noexcept
{
    if (!node->namespace_uri)
        return true;
    const text_verdict verdict = check_text(node->namespace_uri);
    return verdict == text_verdict::ok ||
           set_char_data_fault(fault, node, char_data::element_namespace, verdict);
}

bool check_attribute_name(const tagtree_node *node, const char *name, bool is_name_known,
                          const char **star, bool *may_clash, write_fault *fault) noexcept
{
    // No XML name holds a '*'.
    *star = std::strrchr(name, TAGTREE_NAMESPACE_SEPARATOR);
    if (!*star) {
        if (!is_name_known && !is_name(name, true))
            return set_fault(fault, node, write_reason::attribute_name, name);
        // A plain "xmlns" meets the declaration of the element's namespace.
        if (std::strcmp(name, "xmlns") == 0)
            *may_clash = true;
        return true;
    }
    // "uri*local": local is written after a prefix the writer chooses,
    // the namespace name as a declared value.
    if (!is_name_known && !is_name(*star + 1, false))
        return set_fault(fault, node, write_reason::attribute_local_name, name);
    // Without a namespace, or in the XML namespace, the written name is
    // one that a plain attribute may have too.
    std::string_view uri(name, static_cast<size_t>(*star - name));
    if (uri.empty() || uri == xml_namespace)
        *may_clash = true;
    return true;
}

bool check_attribute_namespace(const tagtree_node *node, std::string_view uri,
                               const char *attribute, write_fault *fault) noexcept
{
    // Declared under a prefix it would be refused; written as the
    // declaration it names, it would read back as no attribute at all.
    return uri != xmlns_namespace ||
           set_fault(fault, node, write_reason::attribute_in_xmlns_namespace, attribute);
}

bool check_literal_default(const tagtree_node *node, const char *value, write_fault *fault) noexcept
{
    const char *uri = node->namespace_uri;
    if (!uri) {
        // In no namespace under a namespaced parent, the element takes the
        // parent's when read back, or none after an empty declaration.
        const tagtree_node *parent = node->parent;
        if (!parent || !parent->namespace_uri || !*value)
            return true;
        uri = parent->namespace_uri;
    }
    return std::strcmp(uri, value) == 0 ||
           set_fault(fault, node, write_reason::attribute_moves_namespace, "xmlns");
}

bool check_default_namespace(const tagtree_node *node, write_fault *fault) noexcept
{
    const char *uri = node->namespace_uri;
    return uri[0] != 'h' || uri != xmlns_namespace ||
           set_fault(fault, node, write_reason::element_in_xmlns_namespace);
}

bool has_duplicate_attribute(std::string_view attributes, const tagtree_node *node,
                             write_fault *fault) noexcept
{
    // Most start tags hold a few attributes: their names go to the stack
    // and are compared pairwise; more are hashed.
    constexpr size_t few_on_stack = 16;
    std::string_view few[few_on_stack];
    size_t count = 0;
    string_map<bool> seen;
    bool clash = false;
    std::string_view name;
    size_t pos = 0;
    while (pos < attributes.size() && !clash) {
        size_t equals = attributes.find("=\"", pos);
        size_t close = attributes.find('"', equals + 2);
        if (equals == std::string_view::npos || close == std::string_view::npos)
            break;
        name = std::string_view(attributes.data() + pos + 1, equals - pos - 1);  // after the space
        pos = close + 1;
        if (count < few_on_stack) {
            for (size_t i = 0; i < count; i++)
                if (few[i] == name)
                    clash = true;
            few[count++] = name;
        } else {
            if (seen.empty())
                for (std::string_view known : few)
                    seen.insert(known, true);
            bool inserted = false;
            seen.insert(name, true, &inserted);
            clash = !inserted;
        }
    }
    if (!clash)
        return false;
    set_fault(fault, node, write_reason::duplicate_attribute);
    fault->attribute = g_strndup(name.data(), name.size());
    return true;
}

char *describe_fault(const write_fault &fault) noexcept
{
    if (!fault.node->name || !*fault.node->name)
        return g_strdup(fault.reason);
    // Shown as valid UTF-8 whatever the names hold, so the log stays readable.
    char *element = g_utf8_make_valid(fault.node->name, -1);
    char *text;
    if (!fault.attribute) {
        text = g_strdup_printf(element_fault_format, element, fault.reason);
    } else {
        char *attribute = g_utf8_make_valid(fault.attribute, -1);
        text = g_strdup_printf(attribute_fault_format, element, fault.reason, attribute);
        g_free(attribute);
    }
    g_free(element);
    return text;
}

}  // namespace tagtree
