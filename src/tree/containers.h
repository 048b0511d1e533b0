// SPDX-License-Identifier: MIT
// Small containers on GLib's allocator, for the library's own use: a
// growable array (walk stacks, byte buffers) and a hash map keyed by
// borrowed strings. They need nothing from the C++ run-time library, so
// the shipped library links none; running out of memory ends the process
// in GLib, as everywhere else in the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include <glib.h>

namespace tagtree {

// A growable array of plain values (trivially copyable: moved by
// g_realloc), doubling its capacity so that appending stays amortised
// constant time. The names follow std::vector's where they mean the same.
template <typename T>
class growable_array {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    growable_array() noexcept = default;
    ~growable_array() { g_free(data_); }
    growable_array(const growable_array &) = delete;
    growable_array &operator=(const growable_array &) = delete;

    void push_back(const T &value) noexcept
    {
        if (size_ == capacity_)
            grow(1);
        data_[size_++] = value;
    }
    // Appends the values from first up to last.
    void append(const T *first, const T *last) noexcept
    {
        auto count = static_cast<size_t>(last - first);
        if (count > capacity_ - size_)
            grow(count);
        if (count)
            std::memcpy(data_ + size_, first, count * sizeof(T));
        size_ += count;
    }
    // Replaces the contents with the values from first up to last.
    void assign(const T *first, const T *last) noexcept
    {
        size_ = 0;
        append(first, last);
    }
    void pop_back() noexcept { --size_; }
    // Drops the values after the first size ones (size at most size()).
    void truncate(size_t size) noexcept { size_ = size; }
    // Empties the array; its memory is kept for reuse.
    void clear() noexcept { size_ = 0; }

    T &back() noexcept { return data_[size_ - 1]; }
    const T &back() const noexcept { return data_[size_ - 1]; }
    T &operator[](size_t i) noexcept { return data_[i]; }
    const T &operator[](size_t i) const noexcept { return data_[i]; }
    T *data() noexcept { return data_; }
    const T *data() const noexcept { return data_; }
    T *begin() noexcept { return data_; }
    T *end() noexcept { return data_ + size_; }
    const T *begin() const noexcept { return data_; }
    const T *end() const noexcept { return data_ + size_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

private:
    // Room for count more values: the capacity at least doubles.
    [[gnu::cold]] void grow(size_t count) noexcept
    {
        size_t capacity = capacity_ ? capacity_ * 2 : 8;
        if (capacity < size_ + count)
            capacity = size_ + count;
        data_ = g_renew(T, data_, capacity);  // aborts where the size would overflow
        capacity_ = capacity;
    }

    T *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// A byte or text buffer (not NUL-terminated).
using byte_buffer = growable_array<char>;

// The hash of a string's bytes for string_map: FNV-1a, then mixed so that
// the low bits, which pick the slot, depend on every byte.
inline uint32_t hash_bytes(std::string_view key) noexcept
{
    uint32_t h = 2166136261u;
    for (char c : key)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    return h;
}

// A hash map from strings to plain values. The map does not copy the keys:
// their bytes must stay in place as long as the map holds them. Open
// addressing with linear probing in a power-of-two table that is at most
// half full and doubles when it would be more, so inserting and finding
// take amortised constant time.
template <typename V>
class string_map {
    static_assert(std::is_trivially_copyable_v<V> && std::is_trivially_destructible_v<V>);

public:
    string_map() noexcept = default;
    ~string_map() { g_free(slots_); }
    string_map(const string_map &) = delete;
    string_map &operator=(const string_map &) = delete;

    // The value of key, or null when the map does not hold it. The pointer
    // stays valid until the next insertion.
    V *find(std::string_view key) noexcept
    {
        if (!size_)
            return nullptr;
        slot *s = probe(key, hash_bytes(key));
        return s->used ? &s->value : nullptr;
    }

    // Adds key with value unless the map holds key already; either way
    // returns the value held for key, and sets *inserted (when given) to
    // whether it was added.
    V *insert(std::string_view key, const V &value, bool *inserted = nullptr) noexcept
    {
        if (2 * (size_ + 1) > capacity_)
            grow();
        uint32_t hash = hash_bytes(key);
        slot *s = probe(key, hash);
        if (inserted)
            *inserted = !s->used;
        if (!s->used) {
            *s = {key.data(), key.size(), hash, true, value};
            ++size_;
        }
        return &s->value;
    }

    // Empties the map and gives back its table, so that a map once grown
    // large costs nothing on its next, small, use.
    void clear() noexcept
    {
        g_free(slots_);
        slots_ = nullptr;
        size_ = capacity_ = 0;
    }

    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

private:
    struct slot {
        const char *key;
        size_t key_size;
        uint32_t hash;
        bool used;
        V value;
    };

    // The slot that holds key, or the free slot where it would go.
    slot *probe(std::string_view key, uint32_t hash) const noexcept
    {
        const size_t mask = capacity_ - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            slot *s = &slots_[i];
            if (!s->used || (s->hash == hash && s->key_size == key.size() &&
                             (key.empty() || std::memcmp(s->key, key.data(), key.size()) == 0)))
                return s;
        }
    }

    [[gnu::cold]] void grow() noexcept
    {
        slot *old = slots_;
        const size_t old_capacity = capacity_;
        capacity_ = capacity_ ? capacity_ * 2 : 16;
        slots_ = g_new0(slot, capacity_);  // aborts where the size would overflow
        for (size_t i = 0; i < old_capacity; i++)
            if (old[i].used)
                *probe_free(old[i].hash) = old[i];
        g_free(old);
    }

    // The first free slot for hash, while rehashing (all keys differ).
    slot *probe_free(uint32_t hash) const noexcept
    {
        const size_t mask = capacity_ - 1;
        size_t i = hash & mask;
        while (slots_[i].used)
            i = (i + 1) & mask;
        return &slots_[i];
    }

    slot *slots_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace tagtree
