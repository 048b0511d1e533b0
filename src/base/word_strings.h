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
    return static_cast<unsigned>(__builtin_ctzll(zeros)) / 8;
#else
    return static_cast<unsigned>(__builtin_clzll(zeros) - 64 + 8 * word_size) / 8;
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

// The bytes of w from the n-th on in memory order, moved to its start
// (0 <= n < word_size); zeros follow them.
inline word skip_bytes(word w, std::size_t n) noexcept
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return w >> (8 * n);
#else
    return w << (8 * n);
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
// end of the copy (just past its NUL), or null where it would not fit.
inline char *copy(char *out, const char *end, const char *s) noexcept
{
    for (;;) {
        if (end - out >= static_cast<std::ptrdiff_t>(word_size)) {
            if (readable(s)) {
                const word w = load(s);
                std::memcpy(out, &w, word_size);
                if (const word zeros = zero_bytes(w))
                    return out + before_zero(zeros) + 1;
                s += word_size;
                out += word_size;
                continue;
            }
            // s lies in the last word of its page: that word is read whole
            // and its bytes from s on copied, fewer than a word.
            const std::size_t skipped = reinterpret_cast<std::uintptr_t>(s) & (word_size - 1);
            const std::size_t taken = word_size - skipped;
            const word w = skip_bytes(load(s - skipped), skipped);
            std::memcpy(out, &w, word_size);
            if (const word zeros = zero_bytes(w) & first_bytes(taken))
                return out + before_zero(zeros) + 1;
            s += taken;
            out += taken;
            continue;
        }
        if (out >= end)
            return nullptr;
        if (!(*out++ = *s++))
            return out;
    }
}

// The same where a whole word fits at out: the first word is copied
// without measuring the room.
inline char *copy_into_word(char *out, const char *end, const char *s) noexcept
{
    if (readable(s)) {
        const word w = load(s);
        std::memcpy(out, &w, word_size);
        if (const word zeros = zero_bytes(w))
            return out + 1 + before_zero(zeros);
        return copy(out + word_size, end, s + word_size);
    }
    return copy(out, end, s);
}

}  // namespace tagtree::word_strings
