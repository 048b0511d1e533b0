// SPDX-License-Identifier: MIT
// Namespace names stored once per document, and prefixes resolved as
// expat's namespace processing resolves them.
#include "read/namespaces.h"

#include <cstring>
#include <string_view>

#include "base/xml_facts.h"

namespace tagtree {

namespace {

// Turns namespace URIs, prefixes and attribute names into table entries, so that later steps can
// compare addresses instead of strings. A search goes by hash and then by the full key, and a miss
// yields the slot for a new entry, or null where the table refuses it. A declaration finds the
// URI's entry, saves the prefix's old binding and sets the new one; expansion joins a namespace to
// a local name. Entries live in the scratch pool, while URIs and expanded names go to the arena,
// where the tree's records point at them.
std::string_view view(const namespace_entry *ns) noexcept
{
    return std::string_view(ns->uri, ns->len);
}

std::string_view view(const prefix_entry *prefix) noexcept
{
    return std::string_view(prefix->name, prefix->len);
}

// The shift drops the low four address bits, which alignment leaves nearly constant; the
// multiplication spreads the rest over the word.
std::uint32_t hash_pointer(const void *p) noexcept
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p) >> 4) * 0x9e3779b1u;
}

}  // namespace

namespace_entry *namespace_table::lookup(const char *uri, std::size_t len,
                                         bool refused_too) noexcept
{
    const std::uint32_t hash = hash_bytes(uri, len);
    namespace_entry **place;
    namespace_entry *found = entries_.find(
        hash,
        [&](const namespace_entry *e) {
            return e->len == len && std::memcmp(e->uri, uri, len) == 0;
        },
        &place);
    if (found || (!place && !refused_too))
        return found;
    auto *entry = pool_->make<namespace_entry>();
    *entry = {hash, arena_->copy_string(uri, len), len};
    // A refused name stays out of the table, so interning it again makes another entry: equal
    // names then no longer share one address.
    if (place)
        entries_.insert(place, entry);
    return entry;
}

const namespace_entry *namespace_table::shared(const char *uri, std::size_t len) noexcept
{
    return lookup(uri, len, false);
}

const namespace_entry *namespace_table::intern(const char *uri, std::size_t len) noexcept
{
    return lookup(uri, len, true);
}

prefix_resolver::prefix_resolver(document_arena *arena, scratch_pool *pool,
                                 namespace_table *namespaces) noexcept
    : arena_(arena), pool_(pool), namespaces_(namespaces)
{
}

void prefix_resolver::bind_xml_prefix() noexcept
{
    // Neither table refuses anything this early.
    prefix("xml", 3)->binding = namespaces_->shared(xml_namespace.data(), xml_namespace.size());
}

prefix_entry *prefix_resolver::prefix(const char *name, std::size_t len) noexcept
{
    const std::uint32_t hash = hash_bytes(name, len);
    prefix_entry **place;
    prefix_entry *found = prefixes_.find(
        hash,
        [&](const prefix_entry *e) {
            return e->len == len && std::memcmp(e->name, name, len) == 0;
        },
        &place);
    if (found || !place)
        return found;
    auto *entry = pool_->make<prefix_entry>();
    *entry = {hash, pool_->copy(name, len), len, nullptr};
    prefixes_.insert(place, entry);
    return entry;
}

// The rules of expat's addBinding: a prefix is never bound to no namespace
// (only the default is undeclared so), "xmlns" never, "xml" to its own
// namespace and no other prefix to it, nothing to the xmlns namespace.
bool prefix_resolver::declare(prefix_entry *prefix, const char *uri,
                              const namespace_entry **declared) noexcept
{
    const namespace_entry *ns = *declared;
    if (!ns || !same_name(ns->uri, ns->len, uri)) {
        // Equal namespaces must be one entry, for the clash of attribute names.
        ns = namespaces_->shared(uri, std::strlen(uri));
        if (!ns)
            return false;
        *declared = ns;
    }
    // These checks also run when the last declared entry is reused, since the same URI may be
    // allowed for one prefix and not for another.
    const bool is_xml = view(ns) == xml_namespace;
    if (view(ns) == xmlns_namespace)
        return false;
    if (prefix == &default_) {
        if (is_xml)
            return false;
    } else if (ns->len == 0 || view(prefix) == "xmlns" || (view(prefix) == "xml") != is_xml) {
        return false;
    }
    // The old binding must be saved before it is overwritten, as leave() restores from this stack,
    // newest first.
    bindings_.push_back({prefix, prefix->binding});
    // Only the default prefix gets here with an empty name; null then stands for no namespace.
    prefix->binding = ns->len ? ns : nullptr;
    return true;
}

expanded_name *prefix_resolver::expand(const namespace_entry *ns, const char *local,
                                       std::size_t len) noexcept
{
    // Mixing in the address works because declare() takes only shared entries, one per URI.
    const std::uint32_t hash = hash_bytes(local, len) ^ hash_pointer(ns);
    expanded_name **place;
    expanded_name *found = expanded_.find(
        hash,
        [&](const expanded_name *e) {
            return e->ns == ns && e->local_len == len && std::memcmp(e->local, local, len) == 0;
        },
        &place);
    if (found || !place)
        return found;
    // For "urn:a" and "id" this is 5 + 1 + 2 = 8, with 9 bytes allocated; the local part starts at
    // offset 6.
    const std::size_t name_len = ns->len + 1 + len;
    char *name = arena_->allocate_attribute_chars(name_len + 1);
    std::memcpy(name, ns->uri, ns->len);
    name[ns->len] = TAGTREE_NAMESPACE_SEPARATOR;
    std::memcpy(name + ns->len + 1, local, len);
    name[name_len] = '\0';
    // The tag starts at 0, which no start tag has, as the parser counts from 1: a new name never
    // clashes at first use.
    auto *entry = pool_->make<expanded_name>();
    *entry = {hash, ns, name + ns->len + 1, len, name, name_len, 0};
    expanded_.insert(place, entry);
    return entry;
}

}  // namespace tagtree
