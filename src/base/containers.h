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

// Releases a GLib string held by a std::unique_ptr.
struct g_free_deleter {
    void operator()(char *p) const noexcept { g_free(p); }
};

// The memory of a growable array after it grew.
struct grown_block {
    void *data;
    size_t capacity;  // in items
};

// growable_array's slow path, out of line: the block at data, holding size
// items of item_size bytes in room for capacity, grown to hold count more;
// the capacity at least doubles.
[[gnu::cold, gnu::noinline]] inline grown_block grow_block(void *data, size_t size, size_t capacity,
                                                           size_t count, size_t item_size) noexcept
{
    size_t wanted = capacity ? capacity * 2 : 8;
    if (wanted < size + count)
        wanted = size + count;
    // Aborts, as out of memory, where the size would overflow.
    return {g_realloc_n(data, wanted, item_size), wanted};
}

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
        if (end_ == limit_)
            grow(1);
        *end_++ = value;
    }
    // Appends the values from first up to last (not from this array).
    void append(const T *first, const T *last) noexcept
    {
        auto count = static_cast<size_t>(last - first);
        if (count > static_cast<size_t>(limit_ - end_))
            grow(count);
        if (count)
            std::memcpy(end_, first, count * sizeof(T));
        end_ += count;
    }
    void pop_back() noexcept { --end_; }
    // Drops the values after the first size ones (size at most size()).
    void truncate(size_t size) noexcept { end_ = data_ + size; }
    // Empties the array; its memory is kept for reuse.
    void clear() noexcept { end_ = data_; }

    T &back() noexcept { return end_[-1]; }
    const T &back() const noexcept { return end_[-1]; }
    T &operator[](size_t i) noexcept { return data_[i]; }
    const T &operator[](size_t i) const noexcept { return data_[i]; }
    T *data() noexcept { return data_; }
    const T *data() const noexcept { return data_; }
    T *begin() noexcept { return data_; }
    T *end() noexcept { return end_; }
    const T *begin() const noexcept { return data_; }
    const T *end() const noexcept { return end_; }
    size_t size() const noexcept { return static_cast<size_t>(end_ - data_); }
    bool empty() const noexcept { return end_ == data_; }

private:
    // Room for count more values. Inlined, with the members passed to the
    // slow path by value, so that a local array can live in registers.
    [[gnu::always_inline]] void grow(size_t count) noexcept
    {
        const size_t size = this->size();
        grown_block grown =
            grow_block(data_, size, static_cast<size_t>(limit_ - data_), count, sizeof(T));
        data_ = static_cast<T *>(grown.data);
        end_ = data_ + size;
        limit_ = data_ + grown.capacity;
    }

    T *data_ = nullptr;
    T *end_ = nullptr;    // after the last value
    T *limit_ = nullptr;  // after the memory held
};

// A byte or text buffer (not NUL-terminated).
using byte_buffer = growable_array<char>;

// The hash of a string's bytes for string_map, a machine word at a time
// (the last word overlapping the one before it when the size is not a
// multiple), mixed so that the low bits, which pick the slot, depend on
// every byte and on the seed.
inline uint32_t hash_bytes(std::string_view key, size_t seed = 0) noexcept
{
    constexpr size_t word = sizeof(size_t);
    constexpr auto k = static_cast<size_t>(word == 8 ? 0x9e3779b97f4a7c15u : 0x9e3779b9u);
    constexpr size_t half = 4 * word;  // bits
    const char *p = key.data();
    size_t n = key.size();
    size_t h = (n ^ seed) * k;
    auto mix = [&h](size_t v) {
        h = (h ^ v) * k;
        h ^= h >> half;
    };
    auto load = [](const char *at) {
        size_t v;
        std::memcpy(&v, at, word);
        return v;
    };
    if (n >= word) {
        for (; n > word; p += word, n -= word)
            mix(load(p));
        mix(load(p + n - word));
    } else {
        size_t v = 0;
        for (size_t i = 0; i < n; i++)
            v = v << 8 | static_cast<unsigned char>(p[i]);
        mix(v);
    }
    h *= k;
    h ^= h >> half;
    return static_cast<uint32_t>(h);
}

// A hash map from strings to plain values. The map does not copy the keys:
// their bytes must stay in place as long as the map holds them. Up to a few
// keys are kept in a row and compared in turn, as most maps here hold a
// handful; beyond that, open addressing with linear probing in a
// power-of-two table that is at most half full and doubles when it would be
// more, so inserting and finding take amortised constant time.
//
// Keys may come from a hostile document, crafted so that their slots
// collide: the hash is seeded per map, from the map's address and the
// time, and a key that lands further than a few dozen slots from its own
// has the table rehashed with a fresh random seed, so that no fixed set
// of keys makes inserting quadratic.
template <typename V>
class string_map {
    static_assert(std::is_trivially_copyable_v<V> && std::is_trivially_destructible_v<V>);

public:
    string_map() noexcept = default;
    // A map whose first seed is the one given (for tests that need to know it).
    explicit string_map(size_t seed) noexcept : seed_(seed), seeded_(true) {}
    ~string_map() { g_free(slots_); }
    string_map(const string_map &) = delete;
    string_map &operator=(const string_map &) = delete;

    // The value of key, or null when the map does not hold it. The pointer
    // stays valid until the next insertion.
    V *find(std::string_view key) noexcept
    {
        uint32_t hash = 0;
        slot *s = locate(key, &hash);
        return s && s->used ? &s->value : nullptr;
    }
    const V *find(std::string_view key) const noexcept
    {
        return const_cast<string_map *>(this)->find(key);
    }

    // Adds key with value unless the map holds key already; either way
    // returns the value held for key, and sets *inserted (when given) to
    // whether it was added. Out of line: most callers find far more often.
    [[gnu::noinline]] V *insert(std::string_view key, const V &value,
                                bool *inserted = nullptr) noexcept
    {
        uint32_t hash = 0;
        slot *s = locate(key, &hash);
        if (inserted)
            *inserted = !s || !s->used;
        if (s && s->used)
            return &s->value;
        if (!s || (capacity_ > few && 2 * (size_ + 1) > capacity_)) {
            grow();
            s = locate(key, &hash);
        } else if (capacity_ > few && displacement(*s, hash) > max_displacement) {
            reseed();
            s = locate(key, &hash);
        }
        *s = {key.data(), key.size(), hash, true, value};
        ++size_;
        return &s->value;
    }

    // Empties the map and gives back its memory, so that a map once grown
    // large costs nothing on its next, small, use.
    void clear() noexcept
    {
        g_free(slots_);
        slots_ = nullptr;
        size_ = capacity_ = 0;
    }

    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // How far the key furthest from its own slot stands from it (0 while
    // the keys are kept in a row): what the seeding keeps small.
    size_t longest_probe() const noexcept
    {
        size_t longest = 0;
        if (capacity_ > few)
            for (size_t i = 0; i < capacity_; i++)
                if (slots_[i].used && displacement(slots_[i], slots_[i].hash) > longest)
                    longest = displacement(slots_[i], slots_[i].hash);
        return longest;
    }

    // How many slots finding every key once passes over beyond the key's
    // own, all keys together (in a row, those before each key): the work
    // of the map's searches, which the seeding keeps near the map's size.
    size_t total_probe() const noexcept
    {
        size_t total = 0;
        if (capacity_ <= few)
            return size_ * (size_ ? size_ - 1 : 0) / 2;
        for (size_t i = 0; i < capacity_; i++)
            if (slots_[i].used)
                total += displacement(slots_[i], slots_[i].hash);
        return total;
    }

private:
    // Keys kept in a row, before the map hashes.
    static constexpr size_t few = 8;
    // Where a half-full table of well-spread keys almost never reaches.
    static constexpr size_t max_displacement = 48;

    struct slot {
        const char *key;
        size_t key_size;
        uint32_t hash;  // set once the map hashes
        bool used;
        V value;
    };

    static bool holds(const slot &s, std::string_view key) noexcept
    {
        return s.key_size == key.size() &&
               (key.empty() || std::memcmp(s.key, key.data(), key.size()) == 0);
    }

    // The slot that holds key, or else the free slot where it would go
    // (null when a row is full); *hash is set once the map hashes.
    slot *locate(std::string_view key, uint32_t *hash) const noexcept
    {
        if (capacity_ <= few) {
            for (size_t i = 0; i < size_; i++)
                if (holds(slots_[i], key))
                    return &slots_[i];
            return size_ < capacity_ ? &slots_[size_] : nullptr;
        }
        *hash = hash_bytes(key, seed_);
        const size_t mask = capacity_ - 1;
        for (size_t i = *hash & mask;; i = (i + 1) & mask) {
            slot *s = &slots_[i];
            if (!s->used || (s->hash == *hash && holds(*s, key)))
                return s;
        }
    }

    // The distance from the slot the hash picks to the slot s.
    size_t displacement(const slot &s, uint32_t hash) const noexcept
    {
        return (static_cast<size_t>(&s - slots_) - hash) & (capacity_ - 1);
    }

    // A row of few, then a table four times that size, then doubling.
    [[gnu::cold, gnu::noinline]] void grow() noexcept
    {
        const size_t old_capacity = capacity_;
        if (old_capacity <= few && !seeded_) {
            seed_ = reinterpret_cast<uintptr_t>(this) ^ static_cast<size_t>(g_get_monotonic_time());
            seeded_ = true;
        }
        rehash(capacity_ == 0     ? few
               : capacity_ <= few ? 4 * few
                                  : 2 * capacity_,
               old_capacity <= few);
    }

    // Crowded by keys that collide under this seed: the same table under
    // a fresh, random one.
    [[gnu::cold, gnu::noinline]] void reseed() noexcept
    {
        seed_ = static_cast<size_t>(g_random_int()) << 16 ^ g_random_int();
        rehash(capacity_, true);
    }

    // Moves the keys into a new table of capacity slots, hashing them anew
    // when fresh_hashes.
    void rehash(size_t capacity, bool fresh_hashes) noexcept
    {
        slot *old = slots_;
        const size_t old_capacity = capacity_;
        capacity_ = capacity;
        slots_ = g_new0(slot, capacity_);  // aborts where the size would overflow
        if (capacity_ <= few) {
            g_free(old);  // empty
            return;
        }
        for (size_t i = 0; i < old_capacity; i++) {
            if (!old[i].used)
                continue;
            if (fresh_hashes)
                old[i].hash = hash_bytes(std::string_view(old[i].key, old[i].key_size), seed_);
            *probe_free(old[i].hash) = old[i];
        }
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
    size_t seed_ = 0;
    bool seeded_ = false;
};

}  // namespace tagtree
