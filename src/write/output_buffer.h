// The text buffer that the escaper and the serializer write into.
#pragma once

#include <cstddef>
#include <cstring>

#include <glib.h>

namespace tagtree {

// One growable GLib-allocated text buffer, appended to in place; release()
// hands the NUL-terminated text to the caller, who frees it with g_free.
class output_buffer {
public:
    explicit output_buffer(size_t initial_capacity = 4096) noexcept
        : data_(static_cast<char *>(g_malloc(initial_capacity))), capacity_(initial_capacity)
    {
    }
    ~output_buffer() { g_free(data_); }
    output_buffer(const output_buffer &) = delete;
    output_buffer &operator=(const output_buffer &) = delete;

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
    // Puts count bytes in at offset at (at most size()), moving what
    // follows them.
    void insert(size_t at, const char *bytes, size_t count) noexcept;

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
    // Rare, as the capacity doubles: marked cold so that the callers'
    // appends keep their fast path tight.
    [[gnu::cold]] void grow(size_t count) noexcept;

    char *data_;
    size_t size_ = 0;
    size_t capacity_;
};

}  // namespace tagtree
