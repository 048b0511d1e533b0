// SPDX-License-Identifier: MIT
// A document too long for one expat call, fed to it in pieces.
#pragma once

#include <expat.h>

#include <cstddef>
#include <string_view>

#include "read/encodings.h"

namespace tagtree {

// What the feeder and the parser's handlers tell each other.
struct piece_feed {
    // Set by the feeder: the piece being parsed, in expat's buffer.
    const char *piece_begin = nullptr;
    const char *piece_end = nullptr;
    // Kept by the parser: how the document's bytes make characters, and
    // whether expat has read the XML declaration.
    const document_encoding *encoding = nullptr;
    bool declared = false;
    // Asked by the feeder: whether the root element has begun, and ended.
    enum class phase { prolog, root, after_root };
    phase (*reading)(const void *parse) = nullptr;
    const void *parse = nullptr;
};

// Feeds text to parser in pieces of about limit bytes, each ended where
// expat's tokens, and its conversion of them, start afresh: before a '<'
// that begins markup (never one inside a CDATA section, comment,
// processing instruction or document type declaration), or, in a document
// read unconverted, between two ASCII letters or digits. Without such a
// place within limit bytes a piece grows to the next one. False when
// expat fails; its error stands.
bool feed_in_pieces(XML_Parser parser, std::string_view text, std::size_t limit,
                    piece_feed &feed) noexcept;

}  // namespace tagtree
