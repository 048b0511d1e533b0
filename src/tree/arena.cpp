// SPDX-License-Identifier: MIT
// Arena chunks, and what the memory checkers are told about them.
#include "tree/arena.h"

#include <algorithm>

#if TAGTREE_ASAN
#include <sanitizer/asan_interface.h>
#endif
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define RUNNING_ON_VALGRIND 0
#define VALGRIND_CREATE_MEMPOOL(pool, rz, zeroed)
#define VALGRIND_DESTROY_MEMPOOL(pool)
#define VALGRIND_MEMPOOL_ALLOC(pool, addr, size)
#define VALGRIND_MEMPOOL_FREE(pool, addr)
#define VALGRIND_MAKE_MEM_NOACCESS(addr, size)
#endif

namespace tagtree {

namespace {

// Chunks grow from a size that suits the document up to these (texts are
// kept in smaller chunks, since a text-heavy document has few records to
// share them); larger allocations get a chunk of their own.
constexpr std::size_t max_record_chunk = std::size_t{8} << 20;
constexpr std::size_t max_text_chunk = std::size_t{1} << 20;
constexpr std::size_t min_chunk_size = 512;
// Chunks are not advised to use transparent huge pages: on a machine whose
// free memory is cut up, the kernel would compact memory at their first
// touch, and the first parse of a process would wait for it.

}  // namespace

struct alignas(std::max_align_t) document_arena::chunk_header {
    chunk_header *next;
    std::size_t size;  // bytes after the header
};

bool document_arena::under_valgrind() noexcept
{
    return RUNNING_ON_VALGRIND;
}

// The arena itself, in front of its first record chunk.
constexpr std::size_t arena_extent =
    (sizeof(document_arena) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

document_arena *document_arena::create(std::size_t document_size) noexcept
{
    // Records and names take from a tenth to five times the markup they
    // come from: chunks start small and double, so the part of the last
    // one left unused stays small against what the others hold.
    const std::size_t first = std::clamp(document_size / 16, min_chunk_size, max_record_chunk);
    // One block holds the arena and its first record chunk.
    auto *block = static_cast<char *>(g_malloc(arena_extent + first));
    auto *arena = new (block) document_arena;
    arena->document_size_ = document_size;
    arena->records_.next = block + arena_extent;
    arena->records_.end = block + arena_extent + first;
    arena->first_chunk_ = first;
    arena->records_.chunk_size = std::min(first * 2, max_record_chunk);
    arena->records_.max_chunk_size = max_record_chunk;
    arena->text_.chunk_size = std::clamp(document_size / 2, min_chunk_size, max_text_chunk);
    arena->text_.max_chunk_size = max_text_chunk;
    arena->under_valgrind_ = under_valgrind();
    if (arena->under_valgrind_)
        VALGRIND_CREATE_MEMPOOL(arena, 0, 0);
    arena->hide_chunk(arena->records_.next, first);
    return arena;
}

void document_arena::destroy() noexcept
{
    if (under_valgrind_)
        VALGRIND_DESTROY_MEMPOOL(this);
    for (chunk_header *chunk = chunks_; chunk;) {
        chunk_header *next = chunk->next;
#if TAGTREE_ASAN
        ASAN_UNPOISON_MEMORY_REGION(chunk + 1, chunk->size);
#endif
        g_free(chunk);
        chunk = next;
    }
#if TAGTREE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<char *>(this) + arena_extent, first_chunk_);
#endif
    this->~document_arena();
    g_free(this);
}

char *document_arena::new_chunk(std::size_t size) noexcept
{
    auto *chunk = static_cast<chunk_header *>(g_malloc(sizeof(chunk_header) + size));
    chunk->next = chunks_;
    chunk->size = size;
    chunks_ = chunk;
    auto *data = reinterpret_cast<char *>(chunk + 1);
    hide_chunk(data, size);
    return data;
}

void document_arena::hide_chunk([[maybe_unused]] char *data,
                                [[maybe_unused]] std::size_t size) noexcept
{
#if TAGTREE_ASAN
    ASAN_POISON_MEMORY_REGION(data, size);
#endif
    if (under_valgrind_)
        VALGRIND_MAKE_MEM_NOACCESS(data, size);
}

void *document_arena::take_slow(bump_stream &stream, std::size_t size, std::size_t alignment,
                                bool down) noexcept
{
    std::size_t needed = size + redzone + alignof(std::max_align_t);
    if (needed > stream.max_chunk_size / 4) {
        // A long text or name: alone in its chunk, the stream goes on.
        char *block = new_chunk(needed);
        if (TAGTREE_ASAN || under_valgrind_)
            hand_out_checked(block, size);
        return block;
    }
    std::size_t chunk_size = std::max(stream.chunk_size, needed);
    stream.next = new_chunk(chunk_size);
    stream.end = stream.next + chunk_size;
    stream.chunk_size = std::min(chunk_size * 2, stream.max_chunk_size);
    return down ? stream.take_down(this, size, alignment) : stream.take(this, size, alignment);
}

void document_arena::hand_out_checked([[maybe_unused]] void *block,
                                      [[maybe_unused]] std::size_t size) noexcept
{
#if TAGTREE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
    if (under_valgrind_)
        VALGRIND_MEMPOOL_ALLOC(this, block, size);
}

void document_arena::release_checked([[maybe_unused]] void *block,
                                     [[maybe_unused]] std::size_t size) noexcept
{
#if TAGTREE_ASAN
    ASAN_POISON_MEMORY_REGION(block, size);
#endif
    if (under_valgrind_)
        VALGRIND_MEMPOOL_FREE(this, block);
}

void document_arena::retire_checked([[maybe_unused]] void *part,
                                    [[maybe_unused]] std::size_t size) noexcept
{
#if TAGTREE_ASAN
    ASAN_POISON_MEMORY_REGION(part, size);
#endif
    if (under_valgrind_)
        VALGRIND_MAKE_MEM_NOACCESS(part, size);
}

}  // namespace tagtree
