// SPDX-License-Identifier: MIT
// Encodings that expat does not know itself, described to it through
// GLib's iconv, and the document's encoding as the reader sees it.
#pragma once

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tagtree {

// How the bytes of the document being read make characters, as expat
// reads them: known from its start (UTF-16 by its first bytes, else UTF-8)
// and from its XML declaration.
class document_encoding {
public:
    enum class kind { utf8, latin1, ascii, utf16le, utf16be, table };

    // What the document's first bytes tell.
    void start(std::string_view text) noexcept;
    // The name the XML declaration gives, if any; an encoding expat does
    // not know itself is described later by describe_encoding.
    void declare(const char *name) noexcept;

    kind current() const noexcept { return kind_; }
    // Whether expat reads the bytes as they stand, without converting them.
    bool unconverted() const noexcept { return kind_ == kind::utf8 || kind_ == kind::ascii; }
    // Whether a byte below 0x80 is always the ASCII character it stands
    // for, never part of another one.
    bool ascii_bytes() const noexcept { return kind_ != kind::table ? !utf16() : !multibyte_; }
    bool utf16() const noexcept { return kind_ == kind::utf16le || kind_ == kind::utf16be; }
    // The smallest number of bytes a character takes.
    std::size_t unit() const noexcept { return utf16() ? 2 : 1; }

    // The ASCII character that begins at p (end - p >= unit()), or -1 when
    // the character there is another one.
    int ascii_at(const char *p) const noexcept;
    // The number of bytes of the character that begins at p, as expat steps
    // over it: at least unit(), at most end - p.
    std::size_t length_at(const char *p, const char *end) const noexcept;
    // Decodes the character at p, advancing p over it: its code point, or -1
    // when it is not a valid one.
    long decode(const char *&p, const char *end) const noexcept;

private:
    friend int XMLCALL describe_encoding(void *, const XML_Char *, XML_Encoding *) noexcept;

    kind kind_ = kind::utf8;
    bool multibyte_ = false;
    int map_[256] = {};
    int(XMLCALL *convert_)(void *, const char *) = nullptr;
    void *convert_data_ = nullptr;
};

// expat's unknown-encoding handler: fills info with the byte table of the
// encoding called name, and a converter for its multi-byte characters,
// when iconv knows the encoding and expat's model fits it (ASCII as ASCII,
// every character one to four bytes whose number the first byte decides,
// none beyond U+FFFF when longer than one byte), and notes it in the
// document_encoding that data points to, if any. Otherwise it refuses and
// expat reports "unknown encoding".
int XMLCALL describe_encoding(void *data, const XML_Char *name, XML_Encoding *info) noexcept;

}  // namespace tagtree
