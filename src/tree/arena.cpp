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

// Chunks grow from a size that suits the document up to this; larger
// allocations get a chunk of their own.
constexpr std::size_t max_chunk_size = std::size_t{1} << 20;
constexpr std::size_t min_chunk_size = 512;

}  // namespace

struct alignas(std::max_align_t) Arena::Chunk {
    Chunk *next;
    std::size_t size;  // bytes after the header
};

Arena *Arena::create(std::size_t document_size) noexcept
{
    auto *arena = new (g_new(Arena, 1)) Arena;
    // Records and names take about twice the markup they come from.
    std::size_t scale = std::min(document_size, max_chunk_size);
    arena->records_.chunk_size = std::clamp(2 * scale, min_chunk_size, max_chunk_size);
    arena->text_.chunk_size = std::max(scale, min_chunk_size);
    arena->checked_ = RUNNING_ON_VALGRIND;
    if (arena->checked_)
        VALGRIND_CREATE_MEMPOOL(arena, 0, 0);
    return arena;
}

void Arena::destroy() noexcept
{
    if (checked_)
        VALGRIND_DESTROY_MEMPOOL(this);
    for (Chunk *chunk = chunks_; chunk;) {
        Chunk *next = chunk->next;
#if TAGTREE_ASAN
        ASAN_UNPOISON_MEMORY_REGION(chunk + 1, chunk->size);
#endif
        g_free(chunk);
        chunk = next;
    }
    this->~Arena();
    g_free(this);
}

char *Arena::new_chunk(std::size_t size) noexcept
{
    auto *chunk = static_cast<Chunk *>(g_malloc(sizeof(Chunk) + size));
    chunk->next = chunks_;
    chunk->size = size;
    chunks_ = chunk;
    auto *data = reinterpret_cast<char *>(chunk + 1);
#if TAGTREE_ASAN
    ASAN_POISON_MEMORY_REGION(data, size);
#endif
    if (checked_)
        VALGRIND_MAKE_MEM_NOACCESS(data, size);
    return data;
}

void *Arena::take_slow(Stream &stream, std::size_t size) noexcept
{
    std::size_t needed = size + redzone + alignof(std::max_align_t);
    if (needed > max_chunk_size / 4) {
        // A long text or name: alone in its chunk, the stream goes on.
        char *block = new_chunk(needed);
        if (TAGTREE_ASAN || checked_)
            hand_out_checked(block, size);
        return block;
    }
    std::size_t chunk_size = std::max(stream.chunk_size, needed);
    stream.next = new_chunk(chunk_size);
    stream.end = stream.next + chunk_size;
    stream.chunk_size = std::min(chunk_size * 2, max_chunk_size);
    return stream.take(this, size, record_alignment);
}

void Arena::hand_out_checked(void *block, std::size_t size) noexcept
{
#if TAGTREE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
    if (checked_)
        VALGRIND_MEMPOOL_ALLOC(this, block, size);
}

void Arena::release_checked(void *block, [[maybe_unused]] std::size_t size) noexcept
{
#if TAGTREE_ASAN
    ASAN_POISON_MEMORY_REGION(block, size);
#endif
    if (checked_)
        VALGRIND_MEMPOOL_FREE(this, block);
}

void Arena::retire_checked(void *part, std::size_t size) noexcept
{
#if TAGTREE_ASAN
    ASAN_POISON_MEMORY_REGION(part, size);
#endif
    if (checked_)
        VALGRIND_MAKE_MEM_NOACCESS(part, size);
}

}  // namespace tagtree
