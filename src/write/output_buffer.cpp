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
    if (count > SIZE_MAX / 2 - size)
        g_error("XML output too large");  // as out of memory: ends the process
    size_t wanted = size + count + 1;
    size_t capacity = data_ ? static_cast<size_t>(limit_ - data_) + 1 : 0;
    if (capacity < 64)
        capacity = 64;
    while (capacity < wanted)
        capacity = capacity <= SIZE_MAX / 4 ? capacity * 2 : wanted;
    data_ = static_cast<char *>(g_realloc(data_, capacity));
    at_ = data_ + size;
    limit_ = data_ + capacity - 1;
    advise_huge_pages(data_, capacity);
}

void output_buffer::insert(size_t at, const char *bytes, size_t count) noexcept
{
    prepare(count);
    char *from = data_ + at;
    std::memmove(from + count, from, static_cast<size_t>(at_ - from));
    std::memcpy(from, bytes, count);
    at_ += count;
}

}  // namespace tagtree
