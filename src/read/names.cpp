// SPDX-License-Identifier: MIT
// Element and attribute names, each stored once per parse and worked out
// once.
#include "read/names.h"

#include <cstring>

namespace tagtree {

cached_name *name_cache::find_by_content(const char *name) noexcept
{
    const std::size_t len = std::strlen(name);
    const std::uint32_t hash = hash_bytes(name, len);
    cached_name **place;
    cached_name *found = by_content_.find(
        hash,
        [&](const cached_name *e) { return e->len == len && std::memcmp(e->name, name, len) == 0; },
        &place);
    if (found)
        return found;
    // A name the table refuses gets an entry of its own all the same.
    auto *entry = pool_->make<cached_name>();
    entry->hash = hash;
    entry->name =
        attributes_ ? arena_->copy_attribute_string(name, len) : arena_->copy_string(name, len);
    entry->len = len;
    entry->first_position = static_cast<std::uint8_t>(entries_++ * position_stride % positions);
    if (place)
        by_content_.insert(place, entry);
    return entry;
}

namespace {

// The colon of a name with a prefix (null without one), where expat's
// namespace processing takes the name for a qualified name: one colon,
// neither first nor last, before a character that may start a name.
// Otherwise *refused is set. Beyond ASCII that last test is left to
// expat: any such character counts as refused here.
const char *prefix_end(const char *name, std::size_t len, bool *refused) noexcept
{
    const auto *colon = static_cast<const char *>(std::memchr(name, ':', len));
    if (!colon)
        return nullptr;
    const char *local = colon + 1;
    const std::size_t rest = len - static_cast<std::size_t>(local - name);
    const char c = rest ? *local : '\0';
    const bool starts_name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    *refused = colon == name || !starts_name || std::memchr(local, ':', rest);
    return colon;
}

// The entry of the prefix ending at colon; the name is refused where the
// table refuses the prefix.
void take_prefix(cached_name *entry, const char *colon, const char *prefix,
                 prefix_resolver *resolver, name_form form) noexcept
{
    entry->prefix = resolver->prefix(prefix, static_cast<std::size_t>(colon - prefix));
    entry->form = entry->prefix ? form : name_form::refused;
}

}  // namespace

void describe_element_name(cached_name *element, name_reading reading, namespace_table *namespaces,
                           prefix_resolver *resolver) noexcept
{
    const char *name = element->name;
    element->form = name_form::plain;
    if (reading == name_reading::expat_namespaces) {
        // "uri*local": namespace names may hold '*' themselves, local names never do.
        if (const auto *star = static_cast<const char *>(
                memrchr(name, TAGTREE_NAMESPACE_SEPARATOR, element->len))) {
            element->ns = namespaces->intern(name, static_cast<std::size_t>(star - name));
            element->local = static_cast<std::size_t>(star + 1 - name);
        }
    } else if (reading == name_reading::prefixes) {
        bool refused = false;
        if (const char *colon = prefix_end(name, element->len, &refused)) {
            element->local = static_cast<std::size_t>(colon + 1 - name);
            take_prefix(element, colon, name, resolver, name_form::prefixed);
        }
        if (refused)
            element->form = name_form::refused;
    }
}

void describe_attribute_name(cached_name *attribute, name_reading reading,
                             prefix_resolver *resolver) noexcept
{
    const char *name = attribute->name;
    const std::size_t len = attribute->len;
    attribute->form = name_form::plain;
    if (reading != name_reading::prefixes)
        return;
    // expat takes "xmlns" and every name with the prefix "xmlns" for a
    // declaration.
    if (len == 5 && std::memcmp(name, "xmlns", 5) == 0) {
        attribute->form = name_form::declaration;
        attribute->prefix = resolver->default_prefix();
        return;
    }
    bool refused = false;
    if (const char *colon = prefix_end(name, len, &refused)) {
        attribute->local = static_cast<std::size_t>(colon + 1 - name);
        if (colon - name == 5 && std::memcmp(name, "xmlns", 5) == 0)
            take_prefix(attribute, name + len, colon + 1, resolver, name_form::declaration);
        else
            take_prefix(attribute, colon, name, resolver, name_form::prefixed);
    }
    if (refused)
        attribute->form = name_form::refused;
}

}  // namespace tagtree
