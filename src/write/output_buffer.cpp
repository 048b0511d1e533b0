// SPDX-License-Identifier: MIT
// The output buffer's growth, by doubling, so appending stays linear, and
// its one insertion. The buffer is plain memory, without advice to use
// transparent huge pages: on a machine whose free memory is cut up the
// kernel would compact memory at its first touch, and the first write of a
// process would wait for it.
#include "write/output_buffer.h"

#include <cstdint>

namespace tagtree {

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
