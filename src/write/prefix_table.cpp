// SPDX-License-Identifier: MIT
// Generated attribute prefixes: namespace names to numbers, and the
// numbers that literal names take.
#include "write/prefix_table.h"

#include <cstring>

namespace tagtree {

uint64_t prefix_table::look_up(std::string_view uri, bool *is_new) noexcept
{
    uint64_t number;
    if (const uint64_t *known = uris_.find(uri)) {
        number = *known;
        *is_new = false;
    } else {
        while (!taken_.empty() && is_taken(next_))
            next_++;
        number = next_++;
        uris_.insert(uri, number);
        *is_new = true;
    }
    last_uri_ = uri;
    last_number_ = number;
    return number;
}

bool prefix_table::note_prefixed(const char *name) noexcept
{
    const char *prefix_end;
    if (std::strncmp(name, "xmlns:ns", 8) == 0) {
        name += 6;
        prefix_end = name + std::strlen(name);
    } else if (name[0] == 'n' && name[1] == 's') {
        prefix_end = std::strchr(name, ':');
        if (!prefix_end)
            return true;
    } else {
        return true;
    }
    const char *digits = name + 2;
    const size_t count = static_cast<size_t>(prefix_end - digits);
    // Generated numbers have no leading zero and at most 19 digits, so no
    // overflow here.
    if (count == 0 || count > 19 || (count > 1 && digits[0] == '0'))
        return true;
    uint64_t number = 0;
    for (const char *d = digits; d < prefix_end; d++) {
        if (*d < '0' || *d > '9')
            return true;
        number = number * 10 + static_cast<uint64_t>(*d - '0');
    }
    // Below next_ and not taken before means given to a namespace.
    bool inserted = false;
    taken_.insert(std::string_view(digits, count), true, &inserted);
    return !inserted || number >= next_;
}

bool prefix_table::is_taken(uint64_t number) const noexcept
{
    char digits[20];
    return taken_.find(std::string_view(digits, format_decimal(number, digits))) != nullptr;
}

void prefix_table::restart() noexcept
{
    uris_.clear();
    next_ = 0;
    last_uri_ = {};
}

size_t format_decimal(uint64_t number, char *digits) noexcept
{
    char reversed[20];
    size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number);
    for (size_t i = 0; i < n; i++)
        digits[i] = reversed[n - 1 - i];
    return n;
}

}  // namespace tagtree
