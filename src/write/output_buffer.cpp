// SPDX-License-Identifier: MIT
// The output buffer's growth, by doubling, so appending stays linear, and
// its one insertion, and the population of a large block's pages ahead of
// the writer. The buffer is plain memory, without advice to use
// transparent huge pages: on a machine whose free memory is cut up the
// kernel would compact memory at its first touch, and the first write of a
// process would wait for it.
#include "write/output_buffer.h"

#include <cstdint>

#include "base/page_population.h"

namespace tagtree {

namespace {

// A block this large has the kernel give it its pages a step ahead of the
// writer (base/page_population.h); the pages of a fresh block then cost
// the first write of a process about a quarter less.
constexpr size_t populated_block = size_t{1} << 20;

}  // namespace

void output_buffer::advance_limit(size_t count) noexcept
{
    limit_ = end_;
    if (static_cast<size_t>(end_ - data_) < populated_block)
        return;
    // The rest of a longer append, like the block's last part, is left to
    // fault.
    char *to = page_population::populate_step(at_, end_ + 1);
    if (to != end_ + 1 && static_cast<size_t>(to - at_) > count)
        limit_ = to - 1;
}

void output_buffer::grow(size_t count) noexcept
{
    const size_t size = this->size();
    const size_t capacity = data_ ? static_cast<size_t>(end_ - data_) + 1 : 0;
    if (!failed_ && data_ && static_cast<size_t>(end_ - at_) >= count) {
        // Room in the block, only not yet populated.
        advance_limit(count);
        return;
    }
    // The text stays within what a gssize counts, as the durable writer
    // takes its length as one.
    constexpr size_t largest = G_MAXSSIZE;
    if (!failed_ && count <= largest - size) {
        const size_t wanted = size + count + 1;
        size_t next = capacity < 64 ? 64 : capacity;
        while (next < wanted)
            next = next <= largest / 2 ? next * 2 : wanted;
        auto *data = static_cast<char *>(g_try_realloc(data_, next));
        // Refused: a quarter more, which still keeps the growth geometric
        // (never just what this append needs, which would copy the whole
        // text at each append from then on).
        const size_t quarter = capacity + capacity / 4;
        if (!data && next > quarter && quarter >= wanted) {
            next = quarter;
            data = static_cast<char *>(g_try_realloc(data_, next));
        }
        if (data) {
            data_ = data;
            at_ = data_ + size;
            end_ = data_ + next - 1;
            advance_limit(count);
            return;
        }
    }
    // Too large to hold: from now on the text is only counted.
    failed_ = true;
    dropped_ += size;
    if (capacity < small_piece + 1) {
        // A block as small as this is the least any writing needs.
        data_ = static_cast<char *>(g_realloc(data_, small_piece + 1));
        end_ = data_ + small_piece;
    }
    limit_ = end_;
    at_ = data_;
}

void output_buffer::reserve(size_t count) noexcept
{
    const size_t size = this->size();
    if (failed_ || static_cast<size_t>(end_ - at_) >= count || count > G_MAXSSIZE - size)
        return;
    if (auto *data = static_cast<char *>(g_try_realloc(data_, size + count + 1))) {
        data_ = data;
        at_ = data_ + size;
        end_ = data_ + size + count;
        advance_limit(0);
    }
}

void output_buffer::append_long(const char *bytes, size_t count) noexcept
{
    if (static_cast<size_t>(limit_ - at_) < count)
        grow(count);
    if (failed_) {
        dropped_ += count;
        return;
    }
    std::memcpy(at_, bytes, count);
    at_ += count;
}

void output_buffer::append_long_indent(size_t count) noexcept
{
    if (static_cast<size_t>(limit_ - at_) < count + 1)
        grow(count + 1);
    if (failed_) {
        dropped_ += count + 1;
        return;
    }
    *at_ = '\n';
    std::memset(at_ + 1, ' ', count);
    at_ += count + 1;
}

void output_buffer::insert(size_t at, const char *bytes, size_t count) noexcept
{
    if (!failed_ && static_cast<size_t>(limit_ - at_) < count)
        grow(count);
    if (failed_) {
        dropped_ += count;
        return;
    }
    char *from = data_ + at;
    std::memmove(from + count, from, static_cast<size_t>(at_ - from));
    std::memcpy(from, bytes, count);
    at_ += count;
}

}  // namespace tagtree
