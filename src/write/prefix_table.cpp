// SPDX-License-Identifier: MIT
// Generated attribute prefixes: two small hash tables on GLib's allocator,
// namespace names to numbers and the numbers that literal names take.
#include "write/prefix_table.h"

#include <glib.h>

#include <cstring>

namespace tagtree {

namespace {

constexpr uint64_t empty_number = UINT64_MAX;  // above any number written
constexpr size_t first_capacity = 16;

size_t hash_bytes(std::string_view bytes) noexcept
{
    uint32_t hash = 2166136261u;  // FNV-1a
    for (char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

size_t hash_number(uint64_t number) noexcept
{
    number ^= number >> 33;
    number *= 0xff51afd7ed558ccdULL;
    number ^= number >> 33;
    return static_cast<size_t>(number);
}

}  // namespace

prefix_table::~prefix_table()
{
    g_free(uris_);
    g_free(taken_);
}

uint64_t prefix_table::look_up(std::string_view uri, bool *is_new) noexcept
{
    const size_t hash = hash_bytes(uri);
    if (uri_capacity_) {
        for (size_t i = hash & (uri_capacity_ - 1);; i = (i + 1) & (uri_capacity_ - 1)) {
            const uri_slot &slot = uris_[i];
            if (!slot.data)
                break;
            if (slot.hash == hash && slot.size == uri.size() &&
                std::memcmp(slot.data, uri.data(), uri.size()) == 0) {
                last_uri_ = std::string_view(slot.data, slot.size);
                last_number_ = slot.number;
                *is_new = false;
                return slot.number;
            }
        }
    }
    while (taken_count_ && is_taken(next_))
        next_++;
    const uint64_t number = next_++;
    if (2 * (uri_count_ + 1) > uri_capacity_)
        grow_uris();
    size_t i = hash & (uri_capacity_ - 1);
    while (uris_[i].data)
        i = (i + 1) & (uri_capacity_ - 1);
    uris_[i] = {uri.data(), uri.size(), hash, number};
    uri_count_++;
    last_uri_ = uri;
    last_number_ = number;
    *is_new = true;
    return number;
}

bool prefix_table::note_prefixed(const char *name) noexcept
{
    const char *prefix_end;
    if (std::strncmp(name, "xmlns:ns", 8) == 0) {
        name += 6;
        prefix_end = name + std::strlen(name);
    } else if (name[0] == 'n' && name[1] == 's') {
        prefix_end = std::strchr(name, ':');
        if (!prefix_end)
            return true;
    } else {
        return true;
    }
    const char *digits = name + 2;
    const size_t count = static_cast<size_t>(prefix_end - digits);
    // Generated numbers have no leading zero and at most 19 digits, so no
    // overflow here.
    if (count == 0 || count > 19 || (count > 1 && digits[0] == '0'))
        return true;
    uint64_t number = 0;
    for (const char *d = digits; d < prefix_end; d++) {
        if (*d < '0' || *d > '9')
            return true;
        number = number * 10 + static_cast<uint64_t>(*d - '0');
    }
    // Below next_ and not taken before means given to a namespace.
    return !take(number) || number >= next_;
}

bool prefix_table::is_taken(uint64_t number) const noexcept
{
    for (size_t i = hash_number(number) & (taken_capacity_ - 1);;
         i = (i + 1) & (taken_capacity_ - 1)) {
        if (taken_[i] == number)
            return true;
        if (taken_[i] == empty_number)
            return false;
    }
}

bool prefix_table::take(uint64_t number) noexcept
{
    if (taken_count_ && is_taken(number))
        return false;
    if (2 * (taken_count_ + 1) > taken_capacity_)
        grow_taken();
    size_t i = hash_number(number) & (taken_capacity_ - 1);
    while (taken_[i] != empty_number)
        i = (i + 1) & (taken_capacity_ - 1);
    taken_[i] = number;
    taken_count_++;
    return true;
}

void prefix_table::restart() noexcept
{
    if (uri_capacity_)
        std::memset(uris_, 0, uri_capacity_ * sizeof *uris_);
    uri_count_ = 0;
    next_ = 0;
    last_uri_ = {};
}

void prefix_table::grow_uris() noexcept
{
    const size_t capacity = uri_capacity_ ? 2 * uri_capacity_ : first_capacity;
    auto *slots = g_new0(uri_slot, capacity);
    for (size_t k = 0; k < uri_capacity_; k++) {
        if (!uris_[k].data)
            continue;
        size_t i = uris_[k].hash & (capacity - 1);
        while (slots[i].data)
            i = (i + 1) & (capacity - 1);
        slots[i] = uris_[k];
    }
    g_free(uris_);
    uris_ = slots;
    uri_capacity_ = capacity;
}

void prefix_table::grow_taken() noexcept
{
    const size_t capacity = taken_capacity_ ? 2 * taken_capacity_ : first_capacity;
    auto *slots = g_new(uint64_t, capacity);
    std::memset(slots, 0xff, capacity * sizeof *slots);
    for (size_t k = 0; k < taken_capacity_; k++) {
        if (taken_[k] == empty_number)
            continue;
        size_t i = hash_number(taken_[k]) & (capacity - 1);
        while (slots[i] != empty_number)
            i = (i + 1) & (capacity - 1);
        slots[i] = taken_[k];
    }
    g_free(taken_);
    taken_ = slots;
    taken_capacity_ = capacity;
}

size_t format_decimal(uint64_t number, char *digits) noexcept
{
    char reversed[20];
    size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number);
    for (size_t i = 0; i < n; i++)
        digits[i] = reversed[n - 1 - i];
    return n;
}

}  // namespace tagtree
