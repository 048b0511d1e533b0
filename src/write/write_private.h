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

// Appends text (NUL-terminated) escaped byte for byte as GLib 2.74's
// g_markup_escape_text escapes it. With newlines_as_reference, each line
// feed is written as "&amp;#10;", the escaped form of the text "&#10;".
void append_markup_escaped(OutputBuffer &out, const char *text,
                           bool newlines_as_reference = false) noexcept;
// The same for a piece of a string, which need not end in a NUL.
void append_markup_escaped(OutputBuffer &out, std::string_view text) noexcept;

// Serializes node and its subtree in the indented layout; false (with out
// holding a partial text) when an element of the subtree has no name.
bool serialize_subtree(OutputBuffer &out, const tagtree_node *node,
                       bool escape_newlines) noexcept;

}  // namespace tagtree
