// SPDX-License-Identifier: MIT
// Growth of the text collector's buffer.
#include "read/text_collector.h"

#include <cstdint>

namespace tagtree {

void text_collector::grow(std::size_t count) noexcept
{
    std::size_t capacity = capacity_ ? capacity_ : 256;
    while (capacity - used_ < count)
        capacity = capacity <= SIZE_MAX / 2 ? capacity * 2 : used_ + count;
    data_ = static_cast<char *>(g_realloc(data_, capacity));
    capacity_ = capacity;
}

}  // namespace tagtree
