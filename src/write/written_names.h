// SPDX-License-Identifier: MIT
// The bytes that attribute names were written as, by the address of the
// name: parsed attributes share one copy of each name, so most attributes
// of a document meet a name already written and take its bytes as they
// stand, prefix included, without looking at the name again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <glib.h>

namespace tagtree {

class written_names {
public:
    // What an attribute name comes out as: ` name="` (with its prefix), and
    // whether it is one that another attribute or a declaration may meet.
    struct entry {
        const char *name;  // the stored name it was written from
        unsigned char length;
        bool may_clash;
        char bytes[30];
    };

    written_names() noexcept = default;
    ~written_names() { g_free(entries_); }
    written_names(const written_names &) = delete;
    written_names &operator=(const written_names &) = delete;

    // The entry of the name at this address, or null.
    const entry *find(const char *name) const noexcept
    {
        if (!entries_)
            return nullptr;
        const entry &e = entries_[slot(name)];
        return e.name == name ? &e : nullptr;
    }

    // Keeps what name was written as, when it is short enough.
    void remember(const char *name, const char *bytes, size_t length, bool may_clash) noexcept
    {
        if (length > sizeof(entry::bytes))
            return;
        if (!entries_)
            entries_ = g_new0(entry, slots);
        entry &e = entries_[slot(name)];
        e.name = name;
        e.length = static_cast<unsigned char>(length);
        e.may_clash = may_clash;
        std::memcpy(e.bytes, bytes, length);
    }

    // Forgets every name: their prefixes change when the subtree is
    // written again.
    void clear() noexcept
    {
        if (entries_)
            std::memset(entries_, 0, slots * sizeof *entries_);
    }

private:
    static constexpr size_t slots = 256;

    static size_t slot(const char *name) noexcept
    {
        const auto address = reinterpret_cast<uintptr_t>(name);
        return (address ^ (address >> 8)) & (slots - 1);
    }

    entry *entries_ = nullptr;
};

}  // namespace tagtree
