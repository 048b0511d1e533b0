// Writing internals: the output buffer, the markup escaper and the
// serializer shared by the string entry points and saving.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "tagtree.h"

namespace tagtree {

// One growable GLib-allocated text buffer, appended to in place; release()
// hands the NUL-terminated text to the caller, who frees it with g_free.
class OutputBuffer {
public:
    explicit OutputBuffer(size_t initial_capacity = 4096) noexcept
        : data_(static_cast<char *>(g_malloc(initial_capacity))), capacity_(initial_capacity)
    {
    }
    ~OutputBuffer() { g_free(data_); }
    OutputBuffer(const OutputBuffer &) = delete;
    OutputBuffer &operator=(const OutputBuffer &) = delete;

    void append(const char *bytes, size_t count) noexcept
    {
        reserve(count);
        char *to = data_ + size_;
        size_ += count;
        if (count <= 16) {
            // Most pieces are a few bytes; a call to memcpy costs more.
            while (count--)
                *to++ = *bytes++;
        } else {
            std::memcpy(to, bytes, count);
        }
    }
    template <size_t N>
    void append_literal(const char (&literal)[N]) noexcept
    {
        append(literal, N - 1);
    }
    void append_char(char c) noexcept
    {
        reserve(1);
        data_[size_++] = c;
    }
    void append_spaces(size_t count) noexcept
    {
        reserve(count);
        std::memset(data_ + size_, ' ', count);
        size_ += count;
    }
    // Room for count bytes at the end, to be written directly and then
    // accounted for with commit().
    char *prepare(size_t count) noexcept
    {
        reserve(count);
        return data_ + size_;
    }
    void commit(size_t count) noexcept { size_ += count; }
    // Drops what was appended after the first size bytes.
    void truncate(size_t size) noexcept { size_ = size; }

    size_t size() const noexcept { return size_; }
    const char *data() const noexcept { return data_; }

    // The text so far, NUL-terminated; the buffer is empty afterwards.
    char *release() noexcept
    {
        reserve(1);
        data_[size_] = '\0';
        char *text = data_;
        data_ = nullptr;
        size_ = capacity_ = 0;
        return text;
    }

private:
    // Room for count more bytes plus the final NUL.
    void reserve(size_t count) noexcept
    {
        if (capacity_ - size_ > count)
            return;
        grow(count);
    }
    void grow(size_t count) noexcept;

    char *data_;
    size_t size_ = 0;
    size_t capacity_;
};

// How the escaper sees each byte: 0 copied as is; kStop must be escaped
// (markup, control characters other than tab, line feed and carriage
// return) or looked at (0xC2, which may lead a C1 control); kNewline is
// escaped only when line feeds are written as references; kEnd is the NUL
// ending a string; kStar is the namespace separator of attribute names.
namespace byte_class {
constexpr unsigned char kStop = 1;
constexpr unsigned char kNewline = 2;
constexpr unsigned char kEnd = 4;
constexpr unsigned char kStar = 8;

struct Table {
    unsigned char of[256] = {};
    constexpr Table()
    {
        for (int c = 0; c < 0x20; c++)
            of[c] = kStop;
        set('\t', 0);
        set('\r', 0);
        set('\n', kNewline);
        for (char c : {'&', '<', '>', '\'', '"'})
            set(c, kStop);
        of[0x7f] = kStop;
        of[0xc2] = kStop;
        of[0] = kEnd;
        set('*', kStar);
    }
    constexpr void set(char c, unsigned char value) { of[static_cast<unsigned char>(c)] = value; }
};
inline constexpr Table kTable;
}  // namespace byte_class

// Copies the leading plain bytes of text, at most 16, straight into out
// and returns how many; the byte after them stops a run (as stop_mask
// says), ends the string, or is the 17th.
inline size_t copy_plain_prefix(OutputBuffer &out, const char *text,
                                unsigned char stop_mask) noexcept
{
    char *to = out.prepare(16);
    size_t n = 0;
    while (n < 16) {
        const char c = text[n];
        if (byte_class::kTable.of[static_cast<unsigned char>(c)] & stop_mask)
            break;
        to[n++] = c;
    }
    out.commit(n);
    return n;
}

// The rest of append_markup_escaped, from a byte that stops a run or
// after a run of 16.
void append_markup_escaped_rest(OutputBuffer &out, const char *text,
                                unsigned char stop_mask) noexcept;

// Appends text (NUL-terminated) escaped byte for byte as GLib 2.74's
// g_markup_escape_text escapes it. With newlines_as_reference, each line
// feed is written as "&amp;#10;", the escaped form of the text "&#10;".
// Most names and values are short and plain: they take one copy loop.
inline void append_markup_escaped(OutputBuffer &out, const char *text,
                                  bool newlines_as_reference = false) noexcept
{
    using namespace byte_class;
    const unsigned char stop_mask = newlines_as_reference ? (kStop | kNewline) : kStop;
    size_t n = copy_plain_prefix(out, text, stop_mask | kEnd);
    if (text[n] != '\0')
        append_markup_escaped_rest(out, text + n, stop_mask);
}

// The same for a piece of a string, which need not end in a NUL.
void append_markup_escaped(OutputBuffer &out, std::string_view text) noexcept;

// Serializes node and its subtree in the indented layout. Null when done;
// when the subtree cannot be written as well-formed XML (an element without
// a name, a name that is not an XML name, text that is not UTF-8 or holds a
// character XML does not allow, one attribute name twice), the reason in a
// new GLib string, with out holding a partial text.
char *serialize_subtree(OutputBuffer &out, const tagtree_node *node,
                        bool escape_newlines) noexcept;

}  // namespace tagtree
