// SPDX-License-Identifier: MIT
// A hash table of entries kept elsewhere, by open addressing, whose probe
// sequences are bounded: where a key's sequence runs longer than that
// (only keys made to collide make it happen), the table refuses the key
// and its user takes another road, so that no input makes lookups slow.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/containers.h"

namespace tagtree {

// The hash of len bytes (containers.h's string hash).
inline std::uint32_t hash_bytes(const char *bytes, std::size_t len) noexcept
{
    return hash_bytes(std::string_view(bytes, len));
}

// Whether the NUL-terminated name equals the len bytes at stored, which
// hold no NUL; name is read no further than its end.
inline bool same_name(const char *stored, std::size_t len, const char *name) noexcept
{
    for (std::size_t i = 0; i < len; ++i)
        if (stored[i] != name[i])
            return false;
    return name[len] == '\0';
}

// Entry is a struct with a std::uint32_t member hash.
template <typename Entry>
class probe_table {
public:
    probe_table() = default;
    probe_table(const probe_table &) = delete;
    probe_table &operator=(const probe_table &) = delete;
    ~probe_table()
    {
        if (slots_ != first_)
            g_free(slots_);
    }

    // The entry with that hash that matches(entry) accepts, or null. Then
    // *place is where a new entry for the key goes, or null when the table
    // refuses the key.
    template <typename Matches>
    Entry *find(std::uint32_t hash, Matches &&matches, Entry ***place) noexcept
    {
        *place = nullptr;
        std::size_t at = hash & mask_;
        for (std::size_t probe = 1; probe <= max_probes; at = (at + probe++) & mask_) {
            Entry *entry = slots_[at];
            if (!entry) {
                *place = &slots_[at];
                return nullptr;
            }
            if (entry->hash == hash && matches(entry))
                return entry;
        }
        return nullptr;
    }

    // Puts entry where find said; the table stays at most half full.
    void insert(Entry **place, Entry *entry) noexcept
    {
        *place = entry;
        if (++count_ * 2 > mask_ + 1)
            resize(2 * (mask_ + 1));
    }

private:
    static constexpr std::size_t min_slots = 16;
    static constexpr std::size_t max_probes = 32;

    // Triangular steps visit every slot of a power-of-two table; an entry
    // moved past max_probes is no longer found, and its key is refused.
    void resize(std::size_t slots) noexcept
    {
        Entry **old = slots_;
        const std::size_t old_slots = mask_ + 1;
        slots_ = g_new0(Entry *, slots);
        mask_ = slots - 1;
        for (std::size_t i = 0; i < old_slots; ++i) {
            if (!old[i])
                continue;
            std::size_t at = old[i]->hash & mask_;
            for (std::size_t probe = 1; slots_[at]; at = (at + probe++) & mask_) {
            }
            slots_[at] = old[i];
        }
        if (old != first_)
            g_free(old);
    }

    // A small table lives inside the object: a parse of a document with few
    // names asks the heap for nothing.
    Entry *first_[min_slots] = {};
    Entry **slots_ = first_;
    std::size_t mask_ = min_slots - 1;
    std::size_t count_ = 0;
};

}  // namespace tagtree
