// The output buffer's growth, by doubling, so appending stays linear, and
// its one insertion.
#include "write/output_buffer.h"

#include <cstdint>

namespace tagtree {

void output_buffer::grow(size_t count) noexcept
{
    if (count > SIZE_MAX / 2 - size_)
        g_error("XML output too large");  // as out of memory: ends the process
    size_t wanted = size_ + count + 1;
    size_t capacity = capacity_ ? capacity_ : 64;
    while (capacity < wanted)
        capacity = capacity <= SIZE_MAX / 4 ? capacity * 2 : wanted;
    data_ = static_cast<char *>(g_realloc(data_, capacity));
    capacity_ = capacity;
}

void output_buffer::insert(size_t at, const char *bytes, size_t count) noexcept
{
    reserve(count);
    std::memmove(data_ + at + count, data_ + at, size_ - at);
    std::memcpy(data_ + at, bytes, count);
    size_ += count;
}

}  // namespace tagtree
