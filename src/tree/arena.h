// SPDX-License-Identifier: MIT
// Memory of a parsed document: one arena per document, filled by bump
// allocation in large chunks and released when its last node is.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/word_strings.h"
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

    // size bytes aligned for a node record. Node records, element and
    // namespace names fill the record chunks from their end down, attribute
    // records, their values and names from their start up: node records
    // lie together, so walks and searches, which read them and element
    // names, do not step over attributes, and the two kinds share one
    // series of chunks.
    void *allocate_record(std::size_t size) noexcept
    {
        return records_.take_down(this, size, record_alignment);
    }
    // size bytes aligned for an attribute record.
    void *allocate_attribute(std::size_t size) noexcept
    {
        return records_.take(this, size, record_alignment);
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
    // The same among the node records, and among the attribute records.
    char *copy_string(const char *s, std::size_t n) noexcept
    {
        return fill(records_.take_down(this, n + 1, 1), s, n);
    }
    char *copy_attribute_string(const char *s, std::size_t n) noexcept
    {
        return fill(records_.take(this, n + 1, 1), s, n);
    }
    // An attribute record of size bytes followed by a copy of the
    // NUL-terminated string s, measured as it is copied where the chunk
    // has room. Only where no memory checker watches: s is read a word at
    // a time (word_strings.h).
    void *allocate_attribute_with(std::size_t size, const char *s) noexcept
    {
        if (records_.next) {
            char *block = records_.next + (-reinterpret_cast<std::uintptr_t>(records_.next) &
                                           (record_alignment - 1));
            if (block + size <= records_.end) {
                if (char *copied = word_strings::copy(block + size, records_.end, s)) {
                    records_.next = copied;
                    return block;
                }
            }
        }
        const std::size_t copied = std::strlen(s) + 1;
        auto *block = static_cast<char *>(allocate_attribute(size + copied));
        std::memcpy(block + size, s, copied);
        return block;
    }
    // The free part of the current record chunk, for a caller that lays
    // attribute records out there itself where no memory checker watches
    // (null where there is none yet); attribute_room_taken moves its start
    // once they are laid out, before anything else is allocated.
    char *attribute_room_begin() const noexcept { return records_.next; }
    char *attribute_room_end() const noexcept { return records_.end; }
    void attribute_room_taken(char *next) noexcept { records_.next = next; }
    // n bytes for a string among the attribute records, to be filled in.
    char *allocate_attribute_chars(std::size_t n) noexcept
    {
        return static_cast<char *>(records_.take(this, n, 1));
    }

    // True when a memory checker (AddressSanitizer, valgrind) is watching:
    // it is then told what is released, and records keep their own names.
    bool memory_checker_watching() const noexcept { return TAGTREE_ASAN || under_valgrind_; }
    // Whether the process runs under valgrind (an arena asks once, when
    // made).
    static bool under_valgrind() noexcept;

    // Set by the parser for a document that expat read as UTF-8, without
    // converting it: its names then passed the same tables as the writer's.
    void note_read_as_utf8() noexcept { read_as_utf8_ = true; }
    bool read_as_utf8() const noexcept { return read_as_utf8_; }
    // The size of the document read, which the writer takes as the first
    // guess of the size of its text.
    std::size_t document_size() const noexcept { return document_size_; }

    // Marks a whole allocation as released, and size bytes inside one as
    // no longer reachable: both only matter to the memory checkers.
    void release(void *block, std::size_t size) noexcept
    {
        if (TAGTREE_ASAN || under_valgrind_)
            release_checked(block, size);
    }
    void retire(void *part, std::size_t size) noexcept
    {
        if (TAGTREE_ASAN || under_valgrind_)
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
    // One bump-allocated stream of chunks, taken from at both ends of the
    // current chunk: up from next, down from end.
    struct bump_stream {
        char *next = nullptr;
        char *end = nullptr;
        std::size_t chunk_size = 0;  // of the next chunk
        std::size_t max_chunk_size = 0;

        void *take(document_arena *arena, std::size_t size, std::size_t alignment) noexcept
        {
            std::size_t pad = -reinterpret_cast<std::uintptr_t>(next) & (alignment - 1);
            if (!next || pad + size + redzone > static_cast<std::size_t>(end - next))
                return arena->take_slow(*this, size, alignment, false);
            char *block = next + pad;
            next = block + size + redzone;
            if (TAGTREE_ASAN || arena->under_valgrind_)
                arena->hand_out_checked(block, size);
            return block;
        }
        void *take_down(document_arena *arena, std::size_t size, std::size_t alignment) noexcept
        {
            // The redzone lies after the block, as above.
            std::size_t pad =
                (reinterpret_cast<std::uintptr_t>(end) - size - redzone) & (alignment - 1);
            if (!next || pad + size + redzone > static_cast<std::size_t>(end - next))
                return arena->take_slow(*this, size, alignment, true);
            end -= size + redzone + pad;
            if (TAGTREE_ASAN || arena->under_valgrind_)
                arena->hand_out_checked(end, size);
            return end;
        }
    };
    // Room left poisoned after each allocation when sanitizing.
    static constexpr std::size_t redzone = TAGTREE_ASAN ? 16 : 0;

    static char *fill(void *copy, const char *s, std::size_t n) noexcept
    {
        std::memcpy(copy, s, n);
        static_cast<char *>(copy)[n] = '\0';
        return static_cast<char *>(copy);
    }
    void *take_slow(bump_stream &stream, std::size_t size, std::size_t alignment,
                    bool down) noexcept;
    char *new_chunk(std::size_t size) noexcept;
    // Tells the memory checkers that a new chunk's memory is not handed out.
    void hide_chunk(char *data, std::size_t size) noexcept;
    void hand_out_checked(void *block, std::size_t size) noexcept;
    void release_checked(void *block, std::size_t size) noexcept;
    void retire_checked(void *part, std::size_t size) noexcept;

    std::atomic<std::size_t> live_nodes_{0};
    std::atomic<bool> edited_{false};
    bool under_valgrind_ = false;  // running under valgrind: tell memcheck too
    bool read_as_utf8_ = false;
    std::size_t document_size_ = 0;
    tagtree_node *root_ = nullptr;
    chunk_header *chunks_ = nullptr;  // after the first record chunk, which follows the arena
    std::size_t first_chunk_ = 0;
    bump_stream records_;
    bump_stream text_;
};

}  // namespace tagtree
