// SPDX-License-Identifier: MIT
// Short NUL-terminated strings compared and copied a machine word at a
// time, as the C library's own string functions do: a word that lies
// within one page is read whole even where the string ends inside it. No
// memory checker may see such a read, so these serve only where none is
// watching (document_arena::memory_checker_watching); elsewhere the
// callers go byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tagtree::word_strings {

using word = std::uintptr_t;
inline constexpr std::size_t word_size = sizeof(word);

// Whether a word read at p stays within the page of p (pages are at least
// 4 KiB everywhere this runs).
inline bool readable(const void *p) noexcept
{
    return (reinterpret_cast<std::uintptr_t>(p) & 4095) <= 4096 - word_size;
}

inline word load(const void *p) noexcept
{
    word w;
    std::memcpy(&w, p, word_size);
    return w;
}

// The bytes of w that are zero, each marked by its high bit (exactly,
// whatever the byte order).
inline word zero_bytes(word w) noexcept
{
    constexpr word low7 = ~word{0} / 0xff * 0x7f;
    return ~(((w & low7) + low7) | w | low7);
}

// How many bytes of w, in memory order, come before the first zero one.
inline std::size_t before_zero(word zeros) noexcept
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<std::size_t>(__builtin_ctzll(zeros)) / 8;
#else
    return static_cast<std::size_t>(__builtin_clzll(zeros) - 64 + 8 * word_size) / 8;
#endif
}

// A word whose first n bytes in memory order are all ones (0 < n <= word_size).
inline word first_bytes(std::size_t n) noexcept
{
    if (n == word_size)
        return ~word{0};
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return (word{1} << (8 * n)) - 1;
#else
    return ~(~word{0} >> (8 * n));
#endif
}

// Whether the NUL-terminated name equals the len bytes at stored, which
// hold no NUL.
inline bool same_name(const char *stored, std::size_t len, const char *name) noexcept
{
    const std::size_t n = len + 1;  // the NUL too
    std::size_t i = 0;
    for (;; i += word_size) {
        if (!readable(name + i) || !readable(stored + i))
            break;
        const word diff = load(name + i) ^ load(stored + i);
        if (n - i <= word_size)
            return (diff & first_bytes(n - i)) == 0;
        if (diff)
            return false;
    }
    for (; i < len; ++i)
        if (stored[i] != name[i])
            return false;
    return name[len] == '\0';
}

// Copies the NUL-terminated s, its NUL included, to out, where no byte at
// or past end may be written (the bytes after the NUL may be); gives the
// size copied, or 0 where it would not fit.
inline std::size_t copy(char *out, const char *end, const char *s) noexcept
{
    const char *in = s;
    for (;;) {
        if (out + word_size <= end) {
            if (readable(in)) {
                const word w = load(in);
                std::memcpy(out, &w, word_size);
                if (const word zeros = zero_bytes(w))
                    return static_cast<std::size_t>(in - s) + before_zero(zeros) + 1;
                in += word_size;
                out += word_size;
                continue;
            }
            // in lies in the last word of its page: byte by byte to the
            // page's end, fewer bytes than a word, which fit before end.
            do {
                if (!(*out++ = *in++))
                    return static_cast<std::size_t>(in - s);
            } while (reinterpret_cast<std::uintptr_t>(in) & (word_size - 1));
            continue;
        }
        if (out >= end)
            return 0;
        if (!(*out++ = *in++))
            return static_cast<std::size_t>(in - s);
    }
}

}  // namespace tagtree::word_strings
