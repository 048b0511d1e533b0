// Encodings that expat does not know itself, described to it through
// GLib's iconv.
#pragma once

#include <expat.h>

namespace tagtree {

// expat's unknown-encoding handler: fills info with the byte table of the
// encoding called name, and a converter for its multi-byte characters,
// when iconv knows the encoding and expat's model fits it (ASCII as ASCII,
// every character one to four bytes whose number the first byte decides,
// none beyond U+FFFF when longer than one byte). Otherwise it refuses and
// expat reports "unknown encoding".
int XMLCALL describe_encoding(void *data, const XML_Char *name, XML_Encoding *info) noexcept;

}  // namespace tagtree
