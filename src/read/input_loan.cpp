// SPDX-License-Identifier: MIT
// The memory suite that lends expat the document as its input buffer.
#include "read/input_loan.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "read/parse_region.h"
#include "tagtree.h"

namespace tagtree {

namespace {

// The loans of this thread's parses, innermost first. Plain data, so no
// constructor runs for it. The default (dynamic) model, not initial-exec:
// a library loaded with dlopen must not need the process's static TLS,
// which other libraries may have used up. A lookup is then a call into the
// loader, so expat's allocations and releases make it only where a loan
// may be concerned (below): a few times per parse.
thread_local input_loan *current_loan = nullptr;

// The texts lent at this moment, on any thread, counted in buckets by
// address: a block whose bucket holds none is expat's own, known without
// the lookup. A thread always sees its own counts, which are the ones its
// releases need; another thread's only cost it a lookup.
constexpr std::size_t lent_buckets = 64;
std::atomic<unsigned> lent_in_bucket[lent_buckets];

std::atomic<unsigned> &lent_bucket(const void *block) noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    // expat's blocks are malloc's, 16-byte aligned: the bits above spread them.
    return lent_in_bucket[(address >> 4) % lent_buckets];
}

bool may_be_lent(const void *block) noexcept
{
    return lent_bucket(block).load(std::memory_order_relaxed) != 0;
}

}  // namespace

// Only the innermost loan can be freed: an outer parse's parser is freed
// after the inner parse, and its loan, have ended.
inline std::size_t input_loan::lent_size(const void *block) noexcept
{
    const input_loan *loan = current_loan;
    return loan && loan->taken_ && block == loan->text_.data() ? loan->text_.size() : 0;
}

namespace {

void *XMLCALL lending_malloc(std::size_t size)
{
    // The request for the input buffer is a power of two of 2048 or more.
    if (size >= 2048 && (size & (size - 1)) == 0)
        if (void *lent = input_loan::take(size))
            return lent;
    return parse_region::allocate(size);
}

// expat never resizes its input buffer; were it to, the lent text moves
// into a block of its own.
void *XMLCALL lending_realloc(void *block, std::size_t size)
{
    if (std::size_t lent = may_be_lent(block) ? input_loan::lent_size(block) : 0) {
        void *copy = parse_region::allocate(size);
        if (copy)
            std::memcpy(copy, block, lent < size ? lent : size);
        return copy;
    }
    return parse_region::reallocate(block, size);
}

void XMLCALL lending_free(void *block)
{
    if (!may_be_lent(block) || !input_loan::lent_size(block))
        parse_region::release(block);
}

const XML_Memory_Handling_Suite lending_suite = {lending_malloc, lending_realloc, lending_free};

}  // namespace

XML_Parser create_lending_parser(bool namespaces) noexcept
{
    const XML_Char separator[] = {TAGTREE_NAMESPACE_SEPARATOR, '\0'};
    return XML_ParserCreate_MM(nullptr, &lending_suite, namespaces ? separator : nullptr);
}

std::size_t expected_buffer_request(std::size_t len) noexcept
{
    std::size_t size = 1024;
    do {
        if (size > INT_MAX / 2)
            return 0;
        size *= 2;
    } while (size < len);
    return size;
}

input_loan::input_loan(std::string_view text) noexcept : text_(text), outer_(current_loan)
{
    current_loan = this;
}

input_loan::~input_loan()
{
    if (taken_)
        lent_bucket(text_.data()).fetch_sub(1, std::memory_order_relaxed);
    current_loan = outer_;
}

// Only the first request of a buffer's size that expat makes while asked
// for the buffer may be lent, and only when it is the size expected: an
// expat that asks for another block of that kind first, or sizes its
// buffer otherwise, gets memory of its own, and the text is copied into
// its buffer.
void *input_loan::take(std::size_t size) noexcept
{
    input_loan *loan = current_loan;
    if (!loan || !loan->offered_)
        return nullptr;
    loan->offered_ = false;
    if (loan->taken_ || size != loan->request_)
        return nullptr;
    loan->taken_ = true;
    lent_bucket(loan->text_.data()).fetch_add(1, std::memory_order_relaxed);
    return const_cast<char *>(loan->text_.data());
}

input_loan::outcome input_loan::fill(XML_Parser parser, std::size_t request) noexcept
{
    if (text_.empty() || text_.size() > INT_MAX)
        return outcome::failed;
    request_ = request;
    offered_ = !taken_ && request != 0;
    auto *buffer = static_cast<char *>(XML_GetBuffer(parser, static_cast<int>(text_.size())));
    offered_ = false;
    if (!buffer)
        return outcome::failed;
    if (buffer == text_.data())
        return outcome::lent;
    if (taken_)
        return outcome::refused;
    std::memcpy(buffer, text_.data(), text_.size());
    return outcome::copied;
}

}  // namespace tagtree
