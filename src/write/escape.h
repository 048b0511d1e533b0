// SPDX-License-Identifier: MIT
// Markup escaping straight into the output buffer, as GLib escapes it, and
// the byte classes that the escaper and the name checks look bytes up in.
#pragma once

#include <cstddef>
#include <string_view>

#include "write/output_buffer.h"
#include "write/xml_check.h"

namespace tagtree {

// How the escaper sees each byte: 0 copied as is; stop must be escaped
// (markup, control characters other than tab, line feed and carriage
// return) or looked at (0xC2, which may lead a C1 control); newline is
// escaped only when line feeds are written as references; string_end is the NUL
// ending a string; high_byte, any byte from 0x80 on, is where a checking
// escaper looks at a UTF-8 sequence; not_name is any byte but the NUL
// that no plain ASCII name holds, not_start one that may not start it,
// colon the colon, which a local name may not hold.
namespace byte_class {
constexpr unsigned char stop = 1;
constexpr unsigned char newline = 2;
constexpr unsigned char string_end = 4;
constexpr unsigned char high_byte = 8;
constexpr unsigned char not_name = 16;
constexpr unsigned char not_start = 32;
constexpr unsigned char colon = 64;

struct class_table {
    unsigned char of[256] = {};
    constexpr class_table()
    {
        for (int c = 0; c < 0x20; c++)
            of[c] = stop;
        set('\t', 0);
        set('\r', 0);
        set('\n', newline);
        for (char c : {'&', '<', '>', '\'', '"'})
            set(c, stop);
        of[0x7f] = stop;
        of[0xc2] = stop;
        for (int c = 0x80; c < 0x100; c++)
            of[c] |= high_byte;
        // ASCII name characters as expat's UTF-8 tables have them, without
        // namespace processing: letters, '_' and ':' start a name; digits,
        // '-' and '.' may follow.
        for (int c = 1; c < 0x100; c++) {
            const bool letter =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
            const bool follower = (c >= '0' && c <= '9') || c == '-' || c == '.';
            if (!letter && !follower)
                of[c] |= not_name | not_start;
            else if (follower)
                of[c] |= not_start;
        }
        set(':', colon);
        of[0] = string_end;
    }
    constexpr void set(char c, unsigned char value) { of[static_cast<unsigned char>(c)] = value; }
};
inline constexpr class_table classes;
}  // namespace byte_class

// Copies the leading plain bytes of text, at most 16, to `to` (room for
// 16) and returns how many; the byte after them stops a run (as stop_mask
// says), ends the string, or is the 17th.
inline size_t copy_plain_run(char *to, const char *text, unsigned char stop_mask) noexcept
{
    size_t n = 0;
    while (n < 16) {
        const char c = text[n];
        if (byte_class::classes.of[static_cast<unsigned char>(c)] & stop_mask)
            break;
        to[n++] = c;
    }
    return n;
}

// The same, straight into out.
inline size_t copy_plain_prefix(output_buffer &out, const char *text,
                                unsigned char stop_mask) noexcept
{
    size_t n = copy_plain_run(out.prepare(16), text, stop_mask);
    out.commit(n);
    return n;
}

// The rest of append_markup_escaped, from a byte that stops a run or
// after a run of 16.
void append_markup_escaped_rest(output_buffer &out, const char *text,
                                unsigned char stop_mask) noexcept;
text_verdict append_checked_escaped_rest(output_buffer &out, const char *text,
                                         unsigned char stop_mask) noexcept;

// Appends text (NUL-terminated) escaped byte for byte as GLib 2.74's
// g_markup_escape_text escapes it. With newlines_as_reference, each line
// feed is written as "&amp;#10;", the escaped form of the text "&#10;".
// Most names and values are short and plain: they take one copy loop.
inline void append_markup_escaped(output_buffer &out, const char *text,
                                  bool newlines_as_reference = false) noexcept
{
    using namespace byte_class;
    const unsigned char stop_mask = newlines_as_reference ? (stop | newline) : stop;
    size_t n = copy_plain_prefix(out, text, stop_mask | string_end);
    if (text[n] != '\0')
        append_markup_escaped_rest(out, text + n, stop_mask);
}

// The same for a piece of a string, which need not end in a NUL.
void append_markup_escaped(output_buffer &out, std::string_view text) noexcept;

// append_markup_escaped that checks the text as character data in the
// same pass: plain ASCII runs are copied as fast, each byte from 0x80 on
// and each control character is looked at where it stops a run. Stops at
// the first fault, with part of the text written; the output is the same
// as append_markup_escaped's wherever the verdict is ok.
inline text_verdict append_checked_escaped(output_buffer &out, const char *text,
                                           bool newlines_as_reference = false) noexcept
{
    using namespace byte_class;
    const unsigned char stop_mask = (newlines_as_reference ? (stop | newline) : stop) | high_byte;
    size_t n = copy_plain_prefix(out, text, stop_mask | string_end);
    if (text[n] == '\0')
        return text_verdict::ok;
    return append_checked_escaped_rest(out, text + n, stop_mask);
}
text_verdict append_checked_escaped(output_buffer &out, std::string_view text) noexcept;

// Copies name to `to` (room for 16) and returns its length when it is a
// plain ASCII XML name of at most 16 bytes, as most are; otherwise 0, with
// some of it written (the caller takes the long way).
inline size_t copy_plain_name_to(char *to, const char *name) noexcept
{
    using namespace byte_class;
    size_t n = copy_plain_run(to, name, not_name | string_end);
    if (name[n] != '\0' ||
        (classes.of[static_cast<unsigned char>(name[0])] & (not_start | string_end)))
        return 0;
    return n;
}

}  // namespace tagtree
