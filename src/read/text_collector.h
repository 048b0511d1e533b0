// SPDX-License-Identifier: MIT
// The text of the elements being read: each stretch of character data
// stripped of white space at both ends and joined to its element's text by
// a line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <glib.h>

namespace tagtree {

// g_ascii_isspace's set (tab, line feed, form feed, carriage return,
// space) without its table lookup.
inline bool is_ascii_space(char c) noexcept
{
    constexpr std::uint64_t set = std::uint64_t{1} << '\t' | std::uint64_t{1} << '\n' |
                                  std::uint64_t{1} << '\f' | std::uint64_t{1} << '\r' |
                                  std::uint64_t{1} << ' ';
    auto u = static_cast<unsigned char>(c);
    return u <= ' ' && (set >> u & 1);
}

// The texts of the open elements, outermost first, in one buffer. A
// stretch is what the document delimits (a line, a reference, a run of a
// CDATA section); expat may hand one over in several calls (through its
// conversion buffer, or cut where the input was fed in pieces), and those
// are joined before the stretch is stripped, so the text never depends on
// where a call ended.
class text_collector {
public:
    text_collector() noexcept = default;
    ~text_collector()
    {
        if (data_ != first_)
            g_free(data_);
    }
    text_collector(const text_collector &) = delete;
    text_collector &operator=(const text_collector &) = delete;

    // The collected text, without the white space that ends the stretch
    // being read (it stays only while the stretch may go on).
    const char *data() const noexcept { return data_; }
    std::size_t size() const noexcept { return kept_; }

    // Cuts the text back to its first n bytes (n <= size()); the next piece
    // starts a stretch.
    void truncate(std::size_t n) noexcept
    {
        kept_ = used_ = n;
        stretch_has_text_ = false;
    }

    // Adds a piece of character data to the text that began at
    // element_start: as the rest of the stretch being read when continues,
    // else as a stretch of its own.
    void add(const char *s, std::size_t len, std::size_t element_start, bool continues) noexcept
    {
        const char *begin = s;
        const char *end = s + len;
        if (!continues)
            stretch_has_text_ = false;
        if (!stretch_has_text_) {
            while (begin < end && is_ascii_space(*begin))
                ++begin;
            if (begin == end)
                return;  // white space only, the most frequent piece
            used_ = kept_;
            bool joined = kept_ > element_start;
            reserve(static_cast<std::size_t>(end - begin) + 1);
            if (joined)
                data_[used_++] = '\n';
            stretch_has_text_ = true;
        } else {
            reserve(len);
        }
        std::memcpy(data_ + used_, begin, static_cast<std::size_t>(end - begin));
        used_ += static_cast<std::size_t>(end - begin);
        const char *last = end;
        while (last > begin && is_ascii_space(last[-1]))
            --last;
        if (last > begin)
            kept_ = used_ - static_cast<std::size_t>(end - last);
    }

private:
    void reserve(std::size_t count) noexcept
    {
        if (capacity_ - used_ < count)
            grow(count);
    }
    // Rare, as the capacity doubles.
    [[gnu::cold]] void grow(std::size_t count) noexcept;

    // The text of a small document needs no other buffer.
    char first_[256];
    char *data_ = first_;
    std::size_t used_ = 0;  // bytes written, trailing white space included
    std::size_t kept_ = 0;  // bytes up to the last one that is not white space
    std::size_t capacity_ = sizeof first_;
    bool stretch_has_text_ = false;
};

}  // namespace tagtree
