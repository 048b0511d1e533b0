// SPDX-License-Identifier: MIT
// The text buffer that the escaper and the serializer write into, and the
// cursor through which a run of appends writes to it.
#pragma once

#include <cstddef>
#include <cstring>
#include <utility>

#include <glib.h>

namespace tagtree {

class output_cursor;

// One growable GLib-allocated text buffer, appended to in place; release()
// hands the NUL-terminated text to the caller, who frees it with g_free.
// It keeps a write position and a limit, one byte short of the end for the
// final NUL. Its appends go through a cursor made for each.
//
// A text that cannot be held (memory refused, or more than a gssize can
// count) is not an abort: the buffer fails (failed()) and from then on
// only counts what is appended (total()), writing it over the start of the
// block that it has, which holds nothing of use any more. Room asked with
// prepare() must then stay within small_piece; append() and
// append_indent() take any length.
class output_buffer {
public:
    explicit output_buffer(size_t initial_capacity = 4096) noexcept
        : data_(static_cast<char *>(g_malloc(initial_capacity))), at_(data_),
          limit_(initial_capacity ? data_ + initial_capacity - 1 : data_), end_(limit_)
    {
    }
    ~output_buffer() { g_free(data_); }
    output_buffer(const output_buffer &) = delete;
    output_buffer &operator=(const output_buffer &) = delete;

    // The most prepare() asks for at once.
    static constexpr size_t small_piece = 256;

    inline void append(const char *bytes, size_t count) noexcept;
    template <size_t N>
    void append_literal(const char (&literal)[N]) noexcept;
    inline void append_char(char c) noexcept;
    // Room for count bytes at the end, to be written directly and then
    // accounted for with commit().
    char *prepare(size_t count) noexcept
    {
        if (static_cast<size_t>(limit_ - at_) < count)
            grow(count);
        return at_;
    }
    void commit(size_t count) noexcept { at_ += count; }
    // Room for count more bytes if memory allows, and never a failure.
    void reserve(size_t count) noexcept;
    // Drops what was appended after the first size bytes; a failed buffer
    // is emptied (size 0) and may hold text again.
    void truncate(size_t size) noexcept
    {
        if (failed_) {
            failed_ = false;
            dropped_ = 0;
            size = 0;
        }
        at_ = data_ + size;
    }
    // Puts count bytes in at offset at (at most size()), moving what
    // follows them.
    void insert(size_t at, const char *bytes, size_t count) noexcept;
    void swap(output_buffer &other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(at_, other.at_);
        std::swap(limit_, other.limit_);
        std::swap(end_, other.end_);
        std::swap(failed_, other.failed_);
        std::swap(dropped_, other.dropped_);
    }

    size_t size() const noexcept { return static_cast<size_t>(at_ - data_); }
    // Whether the text outgrew what can be held; what it would take.
    bool failed() const noexcept { return failed_; }
    guint64 total() const noexcept { return dropped_ + size(); }
    const char *data() const noexcept { return data_; }

    // The text so far, NUL-terminated; the buffer is empty afterwards.
    char *release() noexcept
    {
        if (!data_)
            grow(0);
        *at_ = '\0';
        char *text = data_;
        data_ = at_ = limit_ = end_ = nullptr;
        return text;
    }

private:
    friend class output_cursor;

    // Rare, as the capacity doubles: marked cold so that the callers'
    // appends keep their fast path tight.
    [[gnu::cold]] void grow(size_t count) noexcept;
    // Moves the limit ahead of the write position, on a large block
    // having the kernel give it its pages there first (see the source).
    void advance_limit(size_t count) noexcept;
    // Appends that do not fit in the block as it is.
    [[gnu::cold]] void append_long(const char *bytes, size_t count) noexcept;
    [[gnu::cold]] void append_long_indent(size_t count) noexcept;

    char *data_;
    char *at_;     // where the next byte goes
    char *limit_;  // where appends stop to call grow(), at most end_
    char *end_;    // the last byte of the block, kept for the NUL
    bool failed_ = false;
    guint64 dropped_ = 0;  // bytes counted but not kept, once failed
};

// The write position of a buffer in local variables: a run of appends
// then keeps it in registers instead of reading it back from the buffer
// after each byte stored. Whatever writes to the buffer itself in the
// meantime is handed it by sync(), and resume() takes the position back.
class output_cursor {
public:
    explicit output_cursor(output_buffer &buffer) noexcept
        : buffer_(buffer), at_(buffer.at_), limit_(buffer.limit_)
    {
    }
    ~output_cursor() { buffer_.at_ = at_; }
    output_cursor(const output_cursor &) = delete;
    output_cursor &operator=(const output_cursor &) = delete;

    // Room for count bytes, to be written directly and accounted for with
    // commit().
    char *prepare(size_t count) noexcept
    {
        if (static_cast<size_t>(limit_ - at_) < count)
            grow(count);
        return at_;
    }
    void commit(size_t count) noexcept { at_ += count; }

    void append(const char *bytes, size_t count) noexcept
    {
        if (static_cast<size_t>(limit_ - at_) < count) {
            sync().append_long(bytes, count);
            resume();
            return;
        }
        char *to = at_;
        at_ = to + count;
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
        char *to = prepare(N - 1);
        std::memcpy(to, literal, N - 1);
        at_ = to + N - 1;
    }
    void append_char(char c) noexcept
    {
        char *to = prepare(1);
        *to = c;
        at_ = to + 1;
    }
    // A line feed and count spaces. Most indents are short: sixteen spaces
    // are stored at once, past the end if need be, where later appends
    // write over them.
    void append_indent(size_t count) noexcept
    {
        if (count > output_buffer::small_piece - 17) {
            sync().append_long_indent(count);
            resume();
            return;
        }
        char *to = prepare(count + 17);
        *to = '\n';
        std::memcpy(to + 1, "                ", 16);
        if (count > 16)
            std::memset(to + 17, ' ', count - 16);
        at_ = to + 1 + count;
    }

    size_t size() const noexcept { return static_cast<size_t>(at_ - buffer_.data_); }
    const char *data() const noexcept { return buffer_.data_; }
    // Once failed, size() and data() hold nothing of use.
    bool failed() const noexcept { return buffer_.failed_; }

    // The buffer, brought up to date, for writing to it directly.
    output_buffer &sync() noexcept
    {
        buffer_.at_ = at_;
        return buffer_;
    }
    // Takes the position back after the buffer was written to directly.
    void resume() noexcept
    {
        at_ = buffer_.at_;
        limit_ = buffer_.limit_;
    }

private:
    void grow(size_t count) noexcept
    {
        buffer_.at_ = at_;
        buffer_.grow(count);
        resume();
    }

    output_buffer &buffer_;
    char *at_;
    char *limit_;
};

inline void output_buffer::append(const char *bytes, size_t count) noexcept
{
    output_cursor(*this).append(bytes, count);
}

template <size_t N>
void output_buffer::append_literal(const char (&literal)[N]) noexcept
{
    output_cursor(*this).append_literal(literal);
}

inline void output_buffer::append_char(char c) noexcept
{
    output_cursor(*this).append_char(c);
}

}  // namespace tagtree
