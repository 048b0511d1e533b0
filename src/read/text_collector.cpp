// SPDX-License-Identifier: MIT
// Growth of the text collector's buffer.
#include "read/text_collector.h"

#include <cstdint>

namespace tagtree {

void text_collector::grow(std::size_t count) noexcept
{
    std::size_t capacity = capacity_;
    // Subtracting used_ cannot wrap, as adding count could; with 250 bytes used and 600 wanted,
    // 256 doubles to 1024.
    while (capacity - used_ < count)
        capacity = capacity <= SIZE_MAX / 2 ? capacity * 2 : used_ + count;
    // first_ is part of the object, not a heap block, so g_realloc must not get it.
    if (data_ == first_)
        data_ = static_cast<char *>(std::memcpy(g_malloc(capacity), first_, used_));
    else
        data_ = static_cast<char *>(g_realloc(data_, capacity));
    capacity_ = capacity;
}

}  // namespace tagtree
