// Memory of a parsed document: one arena per document, filled by bump
// allocation in large chunks and released when its last node is.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tagtree.h"

// Released and not yet handed-out arena memory is poisoned whenever the
// library is compiled with AddressSanitizer, however that was switched on.
#if defined(__SANITIZE_ADDRESS__)
#define TAGTREE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAGTREE_ASAN 1
#endif
#endif
#ifndef TAGTREE_ASAN
#define TAGTREE_ASAN 0
#endif

namespace tagtree {

class document_arena {
public:
    // An empty arena sized for a document of document_size bytes.
    static document_arena *create(std::size_t document_size) noexcept;
    // Releases every chunk; the arena pointer is invalid afterwards.
    void destroy() noexcept;

    // size bytes aligned for a node record, in the stream that node
    // records and element and namespace names share.
    void *allocate_record(std::size_t size) noexcept
    {
        return records_.take(this, size, record_alignment);
    }
    // The same for an attribute record, its value and attribute names: a
    // stream of their own, so that walks and searches, which read node
    // records and element names, do not step over attributes.
    void *allocate_attribute(std::size_t size) noexcept
    {
        return attributes_.take(this, size, record_alignment);
    }
    // A NUL-terminated copy of n bytes kept apart from the records, so
    // walks over the records do not step over long texts.
    char *copy_text(const char *s, std::size_t n) noexcept
    {
        auto *copy = static_cast<char *>(text_.take(this, n + 1, 1));
        std::memcpy(copy, s, n);
        copy[n] = '\0';
        return copy;
    }
    // The same in the node record stream, and in the attribute stream.
    char *copy_string(const char *s, std::size_t n) noexcept { return copy_into(records_, s, n); }
    char *copy_attribute_string(const char *s, std::size_t n) noexcept
    {
        return copy_into(attributes_, s, n);
    }
    // n bytes for a string in the attribute stream, to be filled in.
    char *allocate_attribute_chars(std::size_t n) noexcept
    {
        return static_cast<char *>(attributes_.take(this, n, 1));
    }

    // True when the memory checkers are told what is released.
    bool checked() const noexcept { return TAGTREE_ASAN || checked_; }

    // Marks a whole allocation as released, and size bytes inside one as
    // no longer reachable: both only matter to the memory checkers.
    void release(void *block, std::size_t size) noexcept
    {
        if (TAGTREE_ASAN || checked_)
            release_checked(block, size);
    }
    void retire(void *part, std::size_t size) noexcept
    {
        if (TAGTREE_ASAN || checked_)
            retire_checked(part, size);
    }

    // After the parse: the document's root and its number of nodes.
    void hand_over(tagtree_node *root, std::size_t nodes) noexcept
    {
        root_ = root;
        live_nodes_.store(nodes, std::memory_order_relaxed);
    }
    tagtree_node *root() const noexcept { return root_; }

    // Once anything links, unlinks or changes a node of the arena, releasing
    // its root has to walk the tree.
    void note_edit() noexcept { edited_.store(true, std::memory_order_relaxed); }
    bool edited() const noexcept { return edited_.load(std::memory_order_relaxed); }

    // Counts nodes released; the last one destroys the arena. Trees from
    // one document may be released on different threads.
    void drop_nodes(std::size_t count) noexcept
    {
        if (live_nodes_.fetch_sub(count, std::memory_order_acq_rel) == count)
            destroy();
    }

private:
    static constexpr std::size_t record_alignment = TAGTREE_ASAN ? 8 : alignof(void *);

    struct chunk_header;
    // One bump-allocated stream of chunks.
    struct bump_stream {
        char *next = nullptr;
        char *end = nullptr;
        std::size_t chunk_size = 0;  // of the next chunk
        std::size_t max_chunk_size = 0;

        void *take(document_arena *arena, std::size_t size, std::size_t alignment) noexcept
        {
            std::size_t pad = -reinterpret_cast<std::uintptr_t>(next) & (alignment - 1);
            if (!next || pad + size + redzone > static_cast<std::size_t>(end - next))
                return arena->take_slow(*this, size);
            char *block = next + pad;
            next = block + size + redzone;
            if (TAGTREE_ASAN || arena->checked_)
                arena->hand_out_checked(block, size);
            return block;
        }
    };
    // Room left poisoned after each allocation when sanitizing.
    static constexpr std::size_t redzone = TAGTREE_ASAN ? 16 : 0;

    char *copy_into(bump_stream &stream, const char *s, std::size_t n) noexcept
    {
        auto *copy = static_cast<char *>(stream.take(this, n + 1, 1));
        std::memcpy(copy, s, n);
        copy[n] = '\0';
        return copy;
    }
    void *take_slow(bump_stream &stream, std::size_t size) noexcept;
    char *new_chunk(std::size_t size) noexcept;
    void hand_out_checked(void *block, std::size_t size) noexcept;
    void release_checked(void *block, std::size_t size) noexcept;
    void retire_checked(void *part, std::size_t size) noexcept;

    std::atomic<std::size_t> live_nodes_{0};
    std::atomic<bool> edited_{false};
    bool checked_ = false;  // running under valgrind: tell memcheck too
    tagtree_node *root_ = nullptr;
    chunk_header *chunks_ = nullptr;
    bump_stream records_;
    bump_stream attributes_;
    bump_stream text_;
};

}  // namespace tagtree
