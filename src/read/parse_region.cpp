// SPDX-License-Identifier: MIT
// Regions for expat's memory: bump allocation in chunks, the large ones
// mapped from the system so that their release gives the memory back to
// it at once.
#include "read/parse_region.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/page_population.h"
#include "tree/arena.h"

#if TAGTREE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace tagtree {

namespace {

// The thread's current region, under a POSIX thread key: the library uses
// no TLS of its own, so it needs nothing of the dynamic linker's and loads
// with dlopen anywhere. Without the key, expat's memory is the heap's.
pthread_key_t region_key;
pthread_once_t region_key_once = PTHREAD_ONCE_INIT;
std::atomic<bool> region_key_made{false};

void make_region_key() noexcept
{
    region_key_made.store(pthread_key_create(&region_key, nullptr) == 0, std::memory_order_release);
}

parse_region *current_region() noexcept
{
    return region_key_made.load(std::memory_order_acquire)
               ? static_cast<parse_region *>(pthread_getspecific(region_key))
               : nullptr;
}

// Every block starts with its size, shifted left by one: the lowest bit
// marks a block of the heap (a large one, or one taken with no region
// current).
struct alignas(8) block_header {
    std::size_t word;

    std::size_t size() const noexcept { return word >> 1; }
    bool on_heap() const noexcept { return word & 1; }
};
constexpr std::size_t largest_block = SIZE_MAX / 2 - 64;
constexpr std::size_t alignment = 8;

// What AddressSanitizer is told: the region's memory is unreachable but
// for the blocks handed out, each followed by a redzone.
#if TAGTREE_ASAN
constexpr std::size_t redzone = 16;
void poison(void *p, std::size_t n) noexcept
{
    ASAN_POISON_MEMORY_REGION(p, n);
}
void unpoison(void *p, std::size_t n) noexcept
{
    ASAN_UNPOISON_MEMORY_REGION(p, n);
}
#else
constexpr std::size_t redzone = 0;
void poison(void *, std::size_t) noexcept {}
void unpoison(void *, std::size_t) noexcept {}
#endif

// The bytes a block of size bytes takes in a chunk, its header included.
std::size_t block_extent(std::size_t size) noexcept
{
    return sizeof(block_header) + ((size + alignment - 1) & ~(alignment - 1)) + redzone;
}

constexpr std::size_t first_chunk = std::size_t{16} << 10;
// Chunks from this size on are mapped from the system, so that their
// release gives the memory back at once; smaller ones come from the heap,
// which keeps them for the next parse without a system call.
constexpr std::size_t first_mapped_chunk = std::size_t{256} << 10;
constexpr std::size_t max_chunk = std::size_t{4} << 20;
// Larger blocks come from the heap one by one (expat's input buffer, its
// longest strings), and go back to it as expat frees them.
constexpr std::size_t largest_region_block = max_chunk / 4;

block_header *header_of(void *block) noexcept
{
    return static_cast<block_header *>(block) - 1;
}

void *heap_allocate(std::size_t size) noexcept
{
    if (size > largest_block)
        return nullptr;
    auto *header = static_cast<block_header *>(std::malloc(sizeof(block_header) + size));
    if (!header)
        return nullptr;
    header->word = size << 1 | 1;
    return header + 1;
}

}  // namespace

struct alignas(8) parse_region::chunk {
    chunk *next;
    std::size_t size;  // bytes, this header included
    bool mapped;
};

parse_region::parse_region() noexcept
    : next_(first_), end_(first_ + sizeof first_), chunk_end_(end_), chunk_size_(first_chunk)
{
    pthread_once(&region_key_once, make_region_key);
    outer_ = current_region();
    poison(first_, sizeof first_);
    // Under valgrind each of expat's blocks is its own on the heap, for
    // memcheck to watch; AddressSanitizer is told about the region's.
    if (!region_key_made.load(std::memory_order_relaxed) || document_arena::under_valgrind() ||
        pthread_setspecific(region_key, this) != 0)
        outer_ = this;  // not current: the heap serves expat
}

parse_region::~parse_region()
{
    if (outer_ != this)
        pthread_setspecific(region_key, outer_);
    unpoison(first_, sizeof first_);
    for (chunk *c = chunks_; c;) {
        chunk *next = c->next;
        unpoison(c, c->size);
        if (c->mapped)
            munmap(c, c->size);
        else
            std::free(c);
        c = next;
    }
}

bool parse_region::grow(std::size_t size) noexcept
{
    if (size <= static_cast<std::size_t>(chunk_end_ - next_)) {
        // Room in the chunk, only not yet populated.
        populate_ahead(next_ + size);
        return true;
    }
    const std::size_t needed = sizeof(chunk) + size;
    std::size_t bytes = std::max(chunk_size_, needed);
    const bool mapped = bytes >= first_mapped_chunk;
    void *memory =
        mapped ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
               : std::malloc(bytes);
    if (mapped ? memory == MAP_FAILED : !memory)
        return false;
    auto *fresh = static_cast<chunk *>(memory);
    *fresh = {chunks_, bytes, mapped};
    chunks_ = fresh;
    next_ = reinterpret_cast<char *>(fresh + 1);
    chunk_end_ = static_cast<char *>(memory) + bytes;
    poison(next_, static_cast<std::size_t>(chunk_end_ - next_));
    last_ = nullptr;
    chunk_size_ = std::min(chunk_size_ * 2, max_chunk);
    end_ = chunk_end_;
    if (mapped) {
        // A mapped chunk's pages are all fresh: they come a step ahead of
        // what is taken, so the parse faults none of them one by one and
        // populates none that it does not reach.
        end_ = next_;
        populate_ahead(next_ + size);
    }
    return true;
}

void parse_region::populate_ahead(const char *needed) noexcept
{
    while (end_ < needed)
        end_ = page_population::populate_step(end_, chunk_end_);
}

void *parse_region::take(std::size_t size) noexcept
{
    if (size > largest_region_block)
        return heap_allocate(size);
    const std::size_t bytes = block_extent(size);
    if (bytes > static_cast<std::size_t>(end_ - next_) && !grow(bytes))
        return nullptr;
    unpoison(next_, sizeof(block_header) + size);
    auto *header = reinterpret_cast<block_header *>(next_);
    header->word = size << 1;
    last_ = next_;
    next_ += bytes;
    return header + 1;
}

void *parse_region::allocate(std::size_t size) noexcept
{
    parse_region *region = current_region();
    return region ? region->take(size) : heap_allocate(size);
}

void parse_region::release(void *block) noexcept
{
    if (!block)
        return;
    block_header *header = header_of(block);
    if (header->on_heap()) {
        std::free(header);
        return;
    }
    // The last block taken goes back; any other waits for the region's end.
    poison(header, sizeof(block_header) + header->size());
    parse_region *region = current_region();
    if (region && reinterpret_cast<char *>(header) == region->last_) {
        region->next_ = region->last_;
        region->last_ = nullptr;
    }
}

void *parse_region::reallocate(void *block, std::size_t size) noexcept
{
    if (!block)
        return allocate(size);
    block_header *header = header_of(block);
    const std::size_t old_size = header->size();
    parse_region *region = current_region();
    if (header->on_heap()) {
        if (size > largest_block)
            return nullptr;
        auto *moved =
            static_cast<block_header *>(std::realloc(header, sizeof(block_header) + size));
        if (!moved)
            return nullptr;
        moved->word = size << 1 | 1;
        return moved + 1;
    }
    // The last block taken grows in place where its chunk has room.
    if (region && reinterpret_cast<char *>(header) == region->last_ &&
        size <= largest_region_block) {
        const std::size_t bytes = block_extent(size);
        if (bytes <= static_cast<std::size_t>(region->chunk_end_ - region->last_)) {
            region->populate_ahead(region->last_ + bytes);
            poison(header, sizeof(block_header) + old_size);
            unpoison(header, sizeof(block_header) + size);
            header->word = size << 1;
            region->next_ = region->last_ + bytes;
            return block;
        }
    }
    void *moved = allocate(size);
    if (moved) {
        std::memcpy(moved, block, std::min(old_size, size));
        poison(header, sizeof(block_header) + old_size);
    }
    return moved;
}

}  // namespace tagtree
