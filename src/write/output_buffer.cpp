// SPDX-License-Identifier: MIT
// The output buffer's growth, by doubling, so appending stays linear, and
// its one insertion.
#include "write/output_buffer.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tagtree {

namespace {

// A large buffer asks for transparent huge pages where the system offers
// them on request: its first touch then faults in 2 MiB at a time rather
// than each 4 KiB page. Without the hint, or where it is refused, nothing
// changes.
void advise_huge_pages([[maybe_unused]] char *data, [[maybe_unused]] size_t size) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t huge_page = uintptr_t{2} << 20;
    if (size < 2 * huge_page)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + huge_page - 1) & ~(huge_page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(huge_page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace

void output_buffer::grow(size_t count) noexcept
{
    const size_t size = this->size();
    const size_t capacity = data_ ? static_cast<size_t>(limit_ - data_) + 1 : 0;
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
            limit_ = data_ + next - 1;
            advise_huge_pages(data_, next);
            return;
        }
    }
    // Too large to hold: from now on the text is only counted.
    failed_ = true;
    dropped_ += size;
    if (capacity < small_piece + 1) {
        // A block as small as this is the least any writing needs.
        data_ = static_cast<char *>(g_realloc(data_, small_piece + 1));
        limit_ = data_ + small_piece;
    }
    at_ = data_;
}

void output_buffer::reserve(size_t count) noexcept
{
    const size_t size = this->size();
    if (failed_ || static_cast<size_t>(limit_ - at_) >= count || count > G_MAXSSIZE - size)
        return;
    if (auto *data = static_cast<char *>(g_try_realloc(data_, size + count + 1))) {
        data_ = data;
        at_ = data_ + size;
        limit_ = data_ + size + count;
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
