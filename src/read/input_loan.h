// SPDX-License-Identifier: MIT
// A document handed to expat as its own input buffer, without a copy.
#pragma once

#include <expat.h>

#include <cstddef>
#include <string_view>

namespace tagtree {

// expat copies every piece given to XML_Parse into a buffer of its own.
// A parser made here allocates through a memory suite that can lend it the
// document instead: asked for the one buffer a fresh parser needs for the
// whole text, it hands back the text itself, which expat only reads.
XML_Parser create_lending_parser(bool namespaces) noexcept;

// The size of the buffer a fresh parser asks for to hold len bytes
// (expat's XML_GetBuffer: 1024 doubled until it holds them); 0 where that
// would overflow.
std::size_t expected_buffer_request(std::size_t len) noexcept;

// Lends the text to the parsers made above on this thread for as long as
// it lives; it must outlive the parser it is used with (declare it first).
// Loans nest, as parses may (a log handler may parse).
class input_loan {
public:
    explicit input_loan(std::string_view text) noexcept;
    ~input_loan();
    input_loan(const input_loan &) = delete;
    input_loan &operator=(const input_loan &) = delete;

    enum class outcome { lent, copied, failed, refused };
    // Puts the text into a fresh parser's input buffer, lent when expat
    // asks for exactly request bytes, else copied (a parser not made above,
    // or an expat that sizes its buffer otherwise). refused: the text was
    // taken but expat would read it from elsewhere; that parser must be
    // freed unused (it never writes into the text) and the text parsed
    // with a copy. The parse is then XML_ParseBuffer over text.size().
    outcome fill(XML_Parser parser, std::size_t request) noexcept;

    // The size of the text when block is a lent one, else 0 (memory-suite
    // internals).
    static std::size_t lent_size(const void *block) noexcept;
    // The loan being offered to a request of size bytes, if any: its text.
    // The offer ends at the first request of a buffer's size, lent or not.
    static void *take(std::size_t size) noexcept;

private:
    std::string_view text_;
    std::size_t request_ = 0;
    bool offered_ = false;  // during XML_GetBuffer only
    bool taken_ = false;
    input_loan *outer_;
};

}  // namespace tagtree
