// SPDX-License-Identifier: MIT
// Memory for what one parse keeps about names and namespaces while it
// reads: bump-allocated, first from a block inside the pool (enough for a
// document of the usual few dozen names, which then asks the heap for
// nothing in the middle of its parse), then in blocks from GLib, released
// together when the parse ends.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace tagtree {

class scratch_pool {
public:
    scratch_pool() noexcept : next_(first_), end_(first_ + sizeof first_) {}
    scratch_pool(const scratch_pool &) = delete;
    scratch_pool &operator=(const scratch_pool &) = delete;
    ~scratch_pool()
    {
        while (blocks_) {
            block *next = blocks_->next;
            g_free(blocks_);
            blocks_ = next;
        }
    }

    // A value-initialized T (a plain struct), valid until the pool goes.
    template <typename T>
    T *make() noexcept
    {
        return new (take(sizeof(T), alignof(T))) T{};
    }

    // n value-initialized Ts (plain values), valid until the pool goes.
    template <typename T>
    T *make_array(std::size_t n) noexcept
    {
        return static_cast<T *>(std::memset(take(n * sizeof(T), alignof(T)), 0, n * sizeof(T)));
    }

    // A NUL-terminated copy of n bytes.
    char *copy(const char *s, std::size_t n) noexcept
    {
        auto *out = static_cast<char *>(take(n + 1, 1));
        std::memcpy(out, s, n);
        out[n] = '\0';
        return out;
    }

private:
    struct alignas(std::max_align_t) block {
        block *next;
    };
    static constexpr std::size_t block_size = 16384;

    void *take(std::size_t size, std::size_t alignment) noexcept
    {
        std::size_t pad = -reinterpret_cast<std::uintptr_t>(next_) & (alignment - 1);
        if (pad + size > static_cast<std::size_t>(end_ - next_)) {
            // A large request gets a block of its own; the current one goes on.
            std::size_t bytes = size > block_size / 4 ? size : block_size;
            auto *fresh = static_cast<block *>(g_malloc(sizeof(block) + bytes));
            fresh->next = blocks_;
            blocks_ = fresh;
            auto *data = reinterpret_cast<char *>(fresh + 1);
            if (bytes != block_size)
                return data;
            next_ = data;
            end_ = data + bytes;
            pad = 0;
        }
        char *out = next_ + pad;
        next_ = out + size;
        return out;
    }

    alignas(std::max_align_t) char first_[8192];
    block *blocks_ = nullptr;
    char *next_;
    char *end_;
};

}  // namespace tagtree
