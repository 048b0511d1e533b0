// SPDX-License-Identifier: MIT
// Fresh pages of a large block given by the kernel ahead of their first
// write, a step at a time, in one call each (MADV_POPULATE_WRITE) rather
// than a fault per page: a fresh page then costs about a quarter less.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace tagtree::page_population {

// A step is at most as many pages as one residency check covers.
constexpr std::size_t step_pages = 256;

// Cleared where the kernel does not know the advice (before Linux 5.14).
inline std::atomic<bool> known{true};

inline bool available() noexcept
{
#ifdef MADV_POPULATE_WRITE
    return known.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

inline std::uintptr_t page_size() noexcept
{
    return static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
}

// The end of the step that starts at the page boundary from, in a block
// whose pages end at the page boundary end: at most step_pages pages.
inline std::uintptr_t step_end(std::uintptr_t from, std::uintptr_t end,
                               std::uintptr_t page) noexcept
{
    if (end > from && (end - from) / page > step_pages)
        return from + step_pages * page;
    return end;
}

// Has the kernel give the pages from from to to (page boundaries, at most
// step_pages pages apart). Pages already there (a block the heap had
// before, or the part of one that was written) are skipped: walking them
// again would cost a later write about what the population spares the
// first. False where the kernel refused: the pages then fault one by one.
inline bool populate(std::uintptr_t from, std::uintptr_t to, std::uintptr_t page) noexcept
{
#ifdef MADV_POPULATE_WRITE
    unsigned char resident[step_pages];
    std::uintptr_t fresh = from;
    if (mincore(reinterpret_cast<void *>(from), to - from, resident) == 0)
        for (std::size_t i = 0; fresh < to && (resident[i] & 1); ++i)
            fresh += page;
    if (fresh < to &&
        madvise(reinterpret_cast<void *>(fresh), to - fresh, MADV_POPULATE_WRITE) != 0) {
        if (errno == EINVAL)
            known.store(false, std::memory_order_relaxed);
        return false;
    }
    return true;
#else
    static_cast<void>(from);
    static_cast<void>(to);
    static_cast<void>(page);
    return false;
#endif
}

// Where writing from from may go on in the block that ends at end, once
// the kernel has given the pages of the next step there in one call: a
// page boundary short of end, or end itself where the step reaches the
// block's last part (less than a page, left to fault), where no step is
// left or where the kernel does not populate (the pages then fault one
// by one).
inline char *populate_step(const char *from, char *end) noexcept
{
    if (!available())
        return end;
    const std::uintptr_t page = page_size();
    const std::uintptr_t pages_end = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(from) & ~(page - 1);
    const std::uintptr_t to = step_end(start, pages_end, page);
    if (to <= start || !populate(start, to, page))
        return end;
    return to == pages_end ? end : reinterpret_cast<char *>(to);
}

}  // namespace tagtree::page_population
