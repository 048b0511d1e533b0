// SPDX-License-Identifier: MIT
// One expat parser of each kind kept per thread for small documents, reset
// between them: making and freeing a parser costs more than reading a
// short configuration file.
#pragma once

#include <expat.h>

#include <cstddef>

namespace tagtree {

// The largest document read with a kept parser. A kept parser holds on to
// buffers as large as the documents it read, so larger ones get a parser
// of their own.
inline constexpr std::size_t kept_parser_limit = 16384;

// The calling thread's kept parser of that kind (namespace processing on
// or off), ready as a new one is, or null where it is in use (a parse
// inside a parse, from a log handler) or cannot be made. The parser goes
// back with give_back_parser, on the same thread.
XML_Parser take_kept_parser(bool namespaces) noexcept;

// Returns a parser from take_kept_parser, reset for the next document, or
// frees it where keep is false (it read something that left large tables
// behind, such as a document type declaration).
void give_back_parser(XML_Parser parser, bool namespaces, bool keep) noexcept;

}  // namespace tagtree
