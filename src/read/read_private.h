// SPDX-License-Identifier: MIT
// Reading internals shared by the parser, the file loader and their tests.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/xml_facts.h"
#include "tagtree.h"

namespace tagtree {

// The largest piece handed to expat in one call. expat 2.5.0 cannot buffer
// more than 1 GiB at once (its buffer size doubles in an int), so longer
// documents go in several pieces, with room left for a token carried over.
inline constexpr std::size_t default_piece_limit = std::size_t{1} << 29;

// Who resolves the prefixes of a document read namespace-aware: the
// library, on a plain expat parse (a document that only expat's namespace
// processing reads as it should is read again that way), or expat alone.
// Both give the same tree and messages. library_only, for the tests, does
// not read again: it gives null and logs nothing instead.
enum class prefix_resolution { library, expat, library_only };

// Parses text (which need not be NUL-terminated and is never modified)
// into a tree, namespace-aware or plain. A document longer than
// piece_limit is fed in several pieces cut where expat's tokens start
// afresh (piece_feed.h), so the tree is the one a single call gives.
// Otherwise expat reads the text in place, without a copy (input_loan.h).
tagtree_node *parse_text(std::string_view text, bool namespaces,
                         std::size_t piece_limit = default_piece_limit,
                         prefix_resolution resolution = prefix_resolution::library) noexcept;

// Whether text begins with prefix. std::string_view's starts_with and
// substr check their bounds by a call into the C++ run-time library, which
// the library does not link (the optimiser drops it at -O2 only).
inline bool begins_with(std::string_view text, std::string_view prefix) noexcept
{
    return text.size() >= prefix.size() && std::string_view(text.data(), prefix.size()) == prefix;
}

// Whether text starts as a UTF-16 document does (base/xml_facts.h), and
// in which byte order.
enum class utf16_order {
    no = TAGTREE_UTF16_NONE,
    little_endian = TAGTREE_UTF16_LITTLE_ENDIAN,
    big_endian = TAGTREE_UTF16_BIG_ENDIAN
};
inline utf16_order utf16_start(std::string_view text) noexcept
{
    return static_cast<utf16_order>(tagtree_utf16_start_of(text.data(), text.size()));
}

// Parses a GLib-allocated buffer of size bytes (and a final NUL) and
// releases it: a document that starts as UTF-16 does whole, any other up
// to its first NUL.
// A null buffer gives null without a message.
tagtree_node *parse_buffer(char *buffer, std::size_t size, bool namespaces) noexcept;

// Reads the whole regular file at path into a new GLib-allocated buffer with
// a final NUL, its size without that NUL in *size, or gives null (with a
// debug message naming the reason, except for a short read). Internal,
// though it carries the API's prefix: it is named as its messages name it
// ("tagtree_readfile: Error opening file ..."), which callers' log filters
// may match.
char *tagtree_readfile(const char *path, std::size_t *size) noexcept;

}  // namespace tagtree
