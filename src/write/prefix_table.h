// SPDX-License-Identifier: MIT
// The prefixes that a written subtree's namespaced attributes take: each
// namespace gets the next free nsN on its first use, and a literal name
// that uses an nsN prefix keeps that number from being given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/containers.h"

namespace tagtree {

class prefix_table {
public:
    prefix_table() noexcept = default;
    prefix_table(const prefix_table &) = delete;
    prefix_table &operator=(const prefix_table &) = delete;

    // The prefix number of uri; *is_new is set when it was just given.
    // uri must stay readable while the table knows it.
    uint64_t prefix_for(std::string_view uri, bool *is_new) noexcept
    {
        if (uri.size() == last_uri_.size() &&
            (uri.data() == last_uri_.data() || uri == last_uri_)) {
            *is_new = false;
            return last_number_;
        }
        return look_up(uri, is_new);
    }

    // Notes a name written as it stands (an element's or an attribute's):
    // "nsN:..." or "xmlns:nsN", N in decimal as generated, takes N. False
    // when N was given to a namespace already: the literal name would then
    // be bound to that namespace, so the subtree has to be written again.
    bool note_literal(const char *name) noexcept
    {
        if ((name[0] == 'n' && name[1] == 's') || (name[0] == 'x' && name[1] == 'm'))
            return note_prefixed(name);
        return true;
    }

    // Forgets the namespaces and keeps the numbers taken, for writing the
    // subtree again.
    void restart() noexcept;

private:
    uint64_t look_up(std::string_view uri, bool *is_new) noexcept;
    bool note_prefixed(const char *name) noexcept;
    bool is_taken(uint64_t number) const noexcept;

    string_map<uint64_t> uris_;  // namespace names and their numbers
    // The numbers literal names take, by their digits in those names (one
    // spelling each: no leading zero).
    string_map<bool> taken_;
    uint64_t next_ = 0;  // the lowest number not given yet
    std::string_view last_uri_;
    uint64_t last_number_ = 0;
};

// Writes number in decimal to digits (room for 20); returns the length.
size_t format_decimal(uint64_t number, char *digits) noexcept;

}  // namespace tagtree
