// SPDX-License-Identifier: MIT
// Namespaces of a document read namespace-aware: each namespace name stored
// once, and the prefixes of a document that expat reads without its own
// namespace processing, resolved here as that processing would resolve
// them (a binding stack over a table of prefixes, and namespaced attribute
// names stored once by namespace and local name).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/containers.h"
#include "read/probe_table.h"
#include "read/scratch_pool.h"
#include "tree/arena.h"

namespace tagtree {

// A namespace name as the records of a document hold it (in the arena).
struct namespace_entry {
    std::uint32_t hash;
    const char *uri;
    std::size_t len;
};

// The namespace names of one document.
class namespace_table {
public:
    namespace_table(document_arena *arena, scratch_pool *pool) noexcept : arena_(arena), pool_(pool)
    {
    }

    // The entry of the namespace name uri (len bytes), the same for equal
    // names; null where the table refuses the name (see probe_table.h).
    const namespace_entry *shared(const char *uri, std::size_t len) noexcept;
    // The same, but a refused name gets an entry and a copy of its own.
    const namespace_entry *intern(const char *uri, std::size_t len) noexcept;

private:
    namespace_entry *lookup(const char *uri, std::size_t len, bool refused_too) noexcept;

    document_arena *arena_;
    scratch_pool *pool_;
    probe_table<namespace_entry> entries_;
};

// A prefix and the namespace it is bound to where the reading stands.
struct prefix_entry {
    std::uint32_t hash;
    const char *name;
    std::size_t len;
    const namespace_entry *binding;  // null: unbound (the default: no namespace)
};

// A namespaced attribute name as the records hold it, "uri*local", once
// per namespace and local name.
struct expanded_name {
    std::uint32_t hash;
    const namespace_entry *ns;
    const char *local;
    std::size_t local_len;
    const char *name;  // in the arena's attribute stream
    std::size_t name_len;
    std::size_t tag;  // the last start tag that held it: two in one tag clash
};

class prefix_resolver {
public:
    prefix_resolver(document_arena *arena, scratch_pool *pool,
                    namespace_table *namespaces) noexcept;
    prefix_resolver(const prefix_resolver &) = delete;
    prefix_resolver &operator=(const prefix_resolver &) = delete;

    // Binds "xml" to its namespace, as expat does before a document starts.
    void bind_xml_prefix() noexcept;

    // The entry of a prefix (len bytes), made on first use; null where the
    // table refuses it.
    prefix_entry *prefix(const char *name, std::size_t len) noexcept;
    prefix_entry *default_prefix() noexcept { return &default_; }

    // Binds prefix to the namespace uri, as an xmlns attribute of the
    // element being read does (the default prefix for xmlns=""), where
    // expat's namespace processing accepts the declaration; false where it
    // refuses it. declared is the namespace that the same attribute name
    // declared last, for a faster look when the value is the same again;
    // it is updated.
    bool declare(prefix_entry *prefix, const char *uri, const namespace_entry **declared) noexcept;

    // The bindings made so far; leave(mark) undoes those made since.
    std::size_t mark() const noexcept { return bindings_.size(); }
    void leave(std::size_t mark) noexcept
    {
        while (bindings_.size() > mark) {
            binding &b = bindings_.back();
            b.prefix->binding = b.previous;
            bindings_.pop_back();
        }
    }

    // The name of the attribute local (len bytes) in namespace ns; null
    // where the table refuses it.
    expanded_name *expand(const namespace_entry *ns, const char *local, std::size_t len) noexcept;

private:
    struct binding {
        prefix_entry *prefix;
        const namespace_entry *previous;
    };

    document_arena *arena_;
    scratch_pool *pool_;
    namespace_table *namespaces_;
    prefix_entry default_{};
    probe_table<prefix_entry> prefixes_;
    probe_table<expanded_name> expanded_;
    growable_array<binding> bindings_;
};

}  // namespace tagtree
