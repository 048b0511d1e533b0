// SPDX-License-Identifier: MIT
// The element and attribute names of one parse: each distinct name stored
// once in the document arena, with what it stands for worked out once.
//
// expat hands a name over from a place in its buffers that seldom changes
// for the same name (an attribute name from its table of attribute names,
// an element name from the buffer of the tag at its depth). A first look
// picks a set of two entries by that place and the name's first two bytes
// and compares the name with theirs; only when that fails is the name
// measured and looked up by its content. Where each place holds one name
// for the whole parse, the place alone is compared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/word_strings.h"
#include "read/namespaces.h"
#include "read/probe_table.h"
#include "read/scratch_pool.h"
#include "tree/arena.h"

namespace tagtree {

// How a parse reads names: as written; namespace-aware through expat's
// processing ("uri*local"); or as written, with the prefixes resolved here.
enum class name_reading { plain, expat_namespaces, prefixes };

enum class name_form : std::uint8_t {
    unknown,      // not worked out yet
    plain,        // stored as it stands (its local part for an element)
    prefixed,     // a prefix, resolved at each use
    declaration,  // xmlns or xmlns:prefix
    refused,      // expat's namespace processing refuses it
};

struct cached_name {
    std::uint32_t hash;
    name_form form;
    // An element's first attribute position (name_cache::known_places):
    // elements met one after another start apart.
    std::uint8_t first_position;
    const char *name;  // as expat reported it, in the arena
    std::size_t len;
    std::size_t local;                // an element's stored name starts there
    const namespace_entry *ns;        // the namespace before an element's '*'
    prefix_entry *prefix;             // prefixed, or declared (xmlns: the default)
    const namespace_entry *last_ns;   // prefixed attribute: the namespace it was
    expanded_name *expanded;          // last resolved in, and its name there
    const namespace_entry *declared;  // declaration: the namespace it declared last
};

class name_cache {
    struct position {
        const char *place;  // of a plain name, never null once noted
        const char *name;
        const char *other_place;  // of a name that is not plain
        cached_name *other;
    };

public:
    // Names go to the arena's attribute stream when attributes is set,
    // to the node stream otherwise. The first look has room for the places
    // of a document of document_size bytes: a short one clears little.
    // places_hold_one_name: a place never holds another name during the
    // parse (attribute names from an expat parser without namespace
    // processing: each is its entry in the parser's table of attribute
    // names, whose strings stay until the parser is reset or freed).
    name_cache(document_arena *arena, scratch_pool *pool, bool attributes,
               std::size_t document_size, bool places_hold_one_name) noexcept
        : arena_(arena), pool_(pool), attributes_(attributes),
          by_words_(!arena->memory_checker_watching()), by_place_(places_hold_one_name),
          set_bits_(set_bits_for(document_size)),
          slots_(pool->make_array<slot>(std::size_t{2} << set_bits_)),
          positions_(attributes ? pool->make_array<position>(positions) : nullptr)
    {
    }
    name_cache(const name_cache &) = delete;
    name_cache &operator=(const name_cache &) = delete;

    // The entry of a name (NUL-terminated, not empty); a new one has the
    // form unknown.
    [[gnu::always_inline]] cached_name *find(const char *name) noexcept
    {
        slot *set = &slots_[2 * set_of(name)];
        if (by_place_) {
            if (set[0].place == name)
                return set[0].entry;
            if (set[1].place == name)
                return set[1].entry;
        } else {
            if (set[0].entry && is(set[0].entry, name))
                return set[0].entry;
            if (set[1].entry && is(set[1].entry, name))
                return set[1].entry;
        }
        // Two names met by turns in one set both stay. The name found last
        // is tried before the table: nested elements of one name come from
        // a new place at each depth.
        set[1] = set[0];
        set[0] = {name, last_ && is(last_, name) ? last_ : find_by_content(name)};
        last_ = set[0].entry;
        return last_;
    }

    // Where the attributes of start tags were seen: whether the plain one
    // handed over at place was seen at the position numbered key (the
    // element's first_position plus the attribute's index), and its stored
    // name; or the entry of one that is not plain. The tags of an element
    // mostly list the same attributes in the same order, so this one
    // comparison stands in for find() and the look at the entry's form.
    class known_places {
    public:
        bool knows(std::size_t key, const char *place) const noexcept
        {
            return positions_[key % positions].place == place;
        }
        // Where knows(key, place).
        const char *name_at(std::size_t key) const noexcept
        {
            return positions_[key % positions].name;
        }
        // The entry of a name that is not plain seen at place there, or null.
        cached_name *other_at(std::size_t key, const char *place) const noexcept
        {
            const position &at = positions_[key % positions];
            return at.other_place == place ? at.other : nullptr;
        }

    private:
        friend class name_cache;
        explicit known_places(const position *positions) noexcept : positions_(positions) {}
        const position *positions_;
    };
    // Attribute names only.
    known_places known() const noexcept { return known_places(positions_); }
    // Notes the plain attribute entry found for place at the position
    // numbered key, where each place holds one name for the whole parse.
    void note_plain_at(std::size_t key, const char *place, const cached_name *entry) noexcept
    {
        if (by_place_) {
            positions_[key % positions].place = place;
            positions_[key % positions].name = entry->name;
        }
    }
    // The same for an entry that is not plain (its form worked out).
    void note_other_at(std::size_t key, const char *place, cached_name *entry) noexcept
    {
        if (by_place_) {
            positions_[key % positions].other_place = place;
            positions_[key % positions].other = entry;
        }
    }

private:
    static constexpr int min_set_bits = 4;
    // Positions that known_places remembers, and how far apart the first
    // positions of two elements met one after another are.
    static constexpr std::size_t positions = 16;
    static constexpr std::size_t position_stride = 7;
    static constexpr int max_set_bits = 8;

    // A set per 128 bytes of the document, within those bounds.
    static int set_bits_for(std::size_t document_size) noexcept
    {
        int bits = min_set_bits;
        while (bits < max_set_bits && (document_size >> (bits + 7)) != 0)
            ++bits;
        return bits;
    }

    std::size_t set_of(const char *name) const noexcept
    {
        const auto place = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(name));
        if (by_place_)
            return (place * 0x9e3779b1u) >> (32 - set_bits_);
        const auto first = static_cast<unsigned char>(name[0]);
        const auto second = first ? static_cast<unsigned char>(name[1]) : 0u;
        std::uint32_t k = place * 0x9e3779b1u + (first << 8 | second);
        k ^= k >> 16;
        k *= 0x85ebca6bu;
        k ^= k >> 13;
        return k & ((std::uint32_t{1} << set_bits_) - 1);
    }

    bool is(const cached_name *entry, const char *name) const noexcept
    {
        return by_words_ ? word_strings::same_name(entry->name, entry->len, name)
                         : same_name(entry->name, entry->len, name);
    }

    cached_name *find_by_content(const char *name) noexcept;

    document_arena *arena_;
    scratch_pool *pool_;
    bool attributes_;
    struct slot {
        const char *place;  // where expat handed the name over
        cached_name *entry;
    };

    bool by_words_;  // see word_strings.h
    bool by_place_;
    int set_bits_;
    slot *slots_;          // two per set
    position *positions_;  // see known_places
    cached_name *last_ = nullptr;
    std::size_t entries_ = 0;
    probe_table<cached_name> by_content_;
};

// Work out what a new entry stands for. An element read through expat's
// namespace processing gets its namespace; with prefixes resolved here,
// a name gets its prefix from resolver, or is refused.
void describe_element_name(cached_name *element, name_reading reading, namespace_table *namespaces,
                           prefix_resolver *resolver) noexcept;
void describe_attribute_name(cached_name *attribute, name_reading reading,
                             prefix_resolver *resolver) noexcept;

}  // namespace tagtree
