// SPDX-License-Identifier: MIT
// The memory expat takes while it reads one document, kept apart from the
// process heap and released whole when the reading ends: a deep document
// makes expat allocate a record or two per open element, which freed one
// by one would stay behind in the heap, and releasing them together is
// also faster.
#pragma once

#include <cstddef>

namespace tagtree {

// Makes itself the calling thread's current region for as long as it
// lives; regions nest, as parses may (a log handler may parse). The
// parser allocating from it must be freed before it goes.
class parse_region {
public:
    parse_region() noexcept;
    ~parse_region();
    parse_region(const parse_region &) = delete;
    parse_region &operator=(const parse_region &) = delete;

    // A memory suite's three calls: blocks of the current region, or of
    // the heap where none is current, each freed by release.
    static void *allocate(std::size_t size) noexcept;
    static void *reallocate(void *block, std::size_t size) noexcept;
    static void release(void *block) noexcept;

private:
    struct chunk;
    void *take(std::size_t size) noexcept;
    bool grow(std::size_t size) noexcept;
    // Moves end_ past needed, a step of populated pages at a time.
    void populate_ahead(const char *needed) noexcept;

    char *next_;
    char *end_;  // of what is handed out from: before chunk_end_ while pages are populated ahead
    char *chunk_end_;
    char *last_ = nullptr;  // the last block taken, which may grow or go back in place
    chunk *chunks_ = nullptr;
    std::size_t chunk_size_;  // of the next chunk
    parse_region *outer_;
    // The first chunk: a document of a few kilobytes asks for no other.
    alignas(8) char first_[4096];
};

}  // namespace tagtree
