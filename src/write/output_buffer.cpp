// SPDX-License-Identifier: MIT
// The output buffer's growth, by doubling, so appending stays linear, and
// its one insertion, and the population of a large block's pages ahead of
// the writer. The buffer is plain memory, without advice to use
// transparent huge pages: on a machine whose free memory is cut up the
// kernel would compact memory at its first touch, and the first write of a
// process would wait for it.
#include "write/output_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace tagtree {

namespace {

// A block this large has the kernel give it its pages a step ahead of the
// writer, in one call each (MADV_POPULATE_WRITE) rather than a fault per
// page; the pages of a fresh block then cost the first write of a process
// about a quarter less. A step is at most as many pages as one residency
// check covers.
constexpr size_t populated_block = size_t{1} << 20;
constexpr size_t populate_pages = 256;

// Cleared where the kernel does not know the advice (before Linux 5.14).
std::atomic<bool> populate_known{true};

}  // namespace

void output_buffer::advance_limit(size_t count) noexcept
{
    limit_ = end_;
#ifdef MADV_POPULATE_WRITE
    if (static_cast<size_t>(end_ - data_) < populated_block ||
        !populate_known.load(std::memory_order_relaxed))
        return;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<uintptr_t>(at_);
    const uintptr_t from = at & ~(page - 1);
    const uintptr_t block_end = (reinterpret_cast<uintptr_t>(end_) + 1) & ~(page - 1);
    // A step of at most populate_pages pages, ending on a page boundary;
    // the last part of the block, less than a page, is left to fault, and
    // so is the rest of a longer append.
    uintptr_t to = block_end;
    if (block_end > from && (block_end - from) / page > populate_pages)
        to = from + populate_pages * page;
    if (to <= from)
        return;
    // Pages already there (a block glibc had before, or the part of a
    // grown block that was written) are skipped: walking them again would
    // cost a later write about what the population spares the first.
    unsigned char resident[populate_pages];
    uintptr_t fresh = from;
    if (mincore(reinterpret_cast<void *>(from), to - from, resident) == 0)
        for (size_t i = 0; fresh < to && (resident[i] & 1); ++i)
            fresh += page;
    if (fresh < to &&
        madvise(reinterpret_cast<void *>(fresh), to - fresh, MADV_POPULATE_WRITE) != 0) {
        // Without the pages the writer faults them in one by one.
        if (errno == EINVAL)
            populate_known.store(false, std::memory_order_relaxed);
        return;
    }
    if (to != block_end && to - at > count)
        limit_ = reinterpret_cast<char *>(to) - 1;
#else
    static_cast<void>(count);
#endif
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
