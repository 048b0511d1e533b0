// SPDX-License-Identifier: MIT
// Markup escaping straight into the output buffer, identical to GLib's; the
// checked form refuses, in the same pass, what is no XML character data.
#include "write/escape.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tagtree {

namespace {

using namespace byte_class;

// What each byte that stops a run becomes (0xC2 aside, which depends on
// the byte after it): an entity reference for markup, "&amp;#10;" for a
// line feed written as a reference, "&#xN;" for a control character.
// Sixteen bytes per entry, so one is copied with a single store.
struct replacement {
    unsigned char length;
    char text[15];
};

struct replacement_table {
    replacement of[256] = {};

    constexpr void set(unsigned char c, const char *text)
    {
        replacement &r = of[c];
        r.length = 0;
        while (text[r.length]) {
            r.text[r.length] = text[r.length];
            r.length++;
        }
    }

    constexpr replacement_table()
    {
        const char hex[] = "0123456789abcdef";
        for (int c = 1; c < 0x80; c++) {
            if (c >= 0x20 && c != 0x7f)
                continue;
            char ref[8] = {'&', '#', 'x'};
            int n = 3;
            if (c >= 0x10)
                ref[n++] = hex[c >> 4];
            ref[n++] = hex[c & 0xf];
            ref[n++] = ';';
            ref[n] = '\0';
            set(static_cast<unsigned char>(c), ref);
        }
        set('&', "&amp;");
        set('<', "&lt;");
        set('>', "&gt;");
        set('\'', "&apos;");
        set('"', "&quot;");
        set('\n', "&amp;#10;");
        // The vector scan stops at these as at every control character.
        set('\t', "\t");
        set('\r', "\r");
    }
};

constexpr replacement_table replacements;

// Writes the escaped form of the byte at p, which stops a run; returns
// the byte after what it consumed (a C1 control takes two). end bounds
// the look at the byte after 0xC2.
template <typename output>
inline const unsigned char *escape_one(output &out, const unsigned char *p,
                                       const unsigned char *end) noexcept
{
    const unsigned char c = *p++;
    if (c == 0xc2) {
        // GLib escapes U+0080..U+009F except U+0085 (next line); 0xC2
        // before anything else stays a plain byte.
        const unsigned char next = p < end ? *p : 0;
        if (next < 0x80 || next > 0x9f || next == 0x85) {
            out.append_char(static_cast<char>(c));
            return p;
        }
        const char hex[] = "0123456789abcdef";
        const char ref[6] = {'&', '#', 'x', hex[next >> 4], hex[next & 0xf], ';'};
        out.append(ref, sizeof ref);
        return p + 1;
    }
    const replacement &r = replacements.of[c];
    std::memcpy(out.prepare(sizeof r.text), r.text, sizeof r.text);
    out.commit(r.length);
    return p;
}

#if defined(__SSE2__)
// The bytes from 0x80 on in x (high) that a checked run stops at: none
// when each stands in a UTF-8 sequence whose lead needs no look at the
// byte after it, with its continuation bytes in place, but the leads that
// need one (C0, C1, E0, ED, EF, F0, F4 and those from F5 on) and 0xC2,
// which may lead a C1 control; all of them when the sequences are out of
// order. *carry is set to the bytes of a sequence that x ends inside.
inline unsigned utf8_stops(__m128i x, unsigned high, unsigned *carry) noexcept
{
    auto lanes = [x](int mask, int value) {
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(mask))),
                           _mm_set1_epi8(static_cast<char>(value)))));
    };
    auto equal = [x](int value) {
        return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(value)));
    };
    const unsigned lead2 = lanes(0xe0, 0xc0);
    const unsigned lead3 = lanes(0xf0, 0xe0);
    const unsigned lead4 = lanes(0xf8, 0xf0);
    const unsigned expected =
        lead2 << 1 | lead3 << 1 | lead3 << 2 | lead4 << 1 | lead4 << 2 | lead4 << 3;
    if ((expected & 0xffff) != lanes(0xc0, 0x80))
        return high;
    __m128i special =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xfe))),
                                    _mm_set1_epi8(static_cast<char>(0xc0))),
                     equal(0xc2));
    for (int lead : {0xe0, 0xed, 0xef, 0xf0, 0xf4})
        special = _mm_or_si128(special, equal(lead));
    special = _mm_or_si128(
        special, _mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(static_cast<char>(0xf5))), x));
    // Branch-free: where a sequence ends next to a block edge is random.
    const unsigned last_lead_carry =
        static_cast<unsigned>(__builtin_clz(lead2 | lead3 | lead4 | 1)) - 15;
    *carry = expected >> 16 ? last_lead_carry : 0;
    return static_cast<unsigned>(_mm_movemask_epi8(special));
}

// The ASCII bytes among the sixteen of x that stop a run: every control
// character but line feed (unless it stops too; tab and carriage return
// are then written as they are), the five markup characters and DEL.
inline unsigned ascii_stops(__m128i x, bool newline_stops) noexcept
{
    auto equal = [x](int value) {
        return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(value)));
    };
    __m128i stops = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1f)), x);
    if (!newline_stops)
        stops = _mm_andnot_si128(equal('\n'), stops);
    // '&' and '\'' differ in the lowest bit only, '<' and '>' in the second.
    stops =
        _mm_or_si128(stops, _mm_cmpeq_epi8(_mm_or_si128(x, _mm_set1_epi8(1)), _mm_set1_epi8('\'')));
    stops =
        _mm_or_si128(stops, _mm_cmpeq_epi8(_mm_or_si128(x, _mm_set1_epi8(2)), _mm_set1_epi8('>')));
    stops = _mm_or_si128(stops, _mm_or_si128(equal('"'), equal(0x7f)));
    return static_cast<unsigned>(_mm_movemask_epi8(stops));
}

// The bytes that stop the plain escaper's run: those of ascii_stops, and
// 0xC2 where a C1 control other than U+0085 follows, or may (at the last
// byte).
inline unsigned markup_stops(__m128i x, bool newline_stops) noexcept
{
    unsigned hits = ascii_stops(x, newline_stops);
    const unsigned leads = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xc2)))));
    if (leads) {
        const __m128i next = _mm_srli_si128(x, 1);
        const __m128i c1 = _mm_andnot_si128(
            _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(0x85))),
            _mm_cmpeq_epi8(_mm_and_si128(next, _mm_set1_epi8(static_cast<char>(0xe0))),
                           _mm_set1_epi8(static_cast<char>(0x80))));
        hits |= leads & (static_cast<unsigned>(_mm_movemask_epi8(c1)) | 0x8000u);
    }
    return hits;
}

// A mask of the bytes among the sixteen of x that stop a run: those of
// markup_stops for the plain escaper; checked, those of ascii_stops and
// of utf8_stops, which a block of ASCII alone does not need. *advance is
// set to the bytes to pass when none stops: checked, a sequence that x
// ends inside is left to the next block.
template <bool checked>
inline unsigned stop_bits(__m128i x, bool newline_stops, unsigned *advance) noexcept
{
    if constexpr (!checked) {
        *advance = 16;
        return markup_stops(x, newline_stops);
    }
    unsigned hits = ascii_stops(x, newline_stops);
    unsigned carry = 0;
    if (const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(x)))
        hits |= utf8_stops(x, high, &carry);
    *advance = 16 - carry;
    return hits;
}
#endif

// Copies the plain bytes from p on and returns the first byte that stops
// the run, or end: the bytes that blocks of sixteen leave, or all of them
// where there are no vector instructions.
inline const unsigned char *copy_run(output_buffer &out, const unsigned char *p,
                                     const unsigned char *end, unsigned char stop_mask) noexcept
{
    const unsigned char *run = p;
    for (; end - p >= 4; p += 4) {
        if (classes.of[p[0]] & stop_mask)
            break;
        if (classes.of[p[1]] & stop_mask) {
            p += 1;
            break;
        }
        if (classes.of[p[2]] & stop_mask) {
            p += 2;
            break;
        }
        if (classes.of[p[3]] & stop_mask) {
            p += 3;
            break;
        }
    }
    while (p < end && !(classes.of[*p] & stop_mask))
        p++;
    out.append(reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
    return p;
}

// Writes the character at p, which stops a checked run, when the check
// allows it and returns the byte after it; null when it is not allowed
// (*verdict says why).
template <typename output>
inline const unsigned char *check_and_escape_one(output &out, const unsigned char *p,
                                                 const unsigned char *end,
                                                 text_verdict *verdict) noexcept
{
    if (*p < 0x80) {
        // Markup, DEL, a line feed written as a reference: escaped; tab
        // and carriage return as they are; any other control character
        // is no XML character.
        if (*p < 0x20 && *p != '\n' && *p != '\t' && *p != '\r') {
            *verdict = text_verdict::forbidden;
            return nullptr;
        }
        return escape_one(out, p, end);
    }
    const unsigned char *next = p;
    if ((*verdict = check_char(&next, end)) != text_verdict::ok)
        return nullptr;
    // A C1 control but the next line is written as a reference (valid
    // UTF-8: a continuation byte follows 0xC2).
    if (*p == 0xc2 && p[1] < 0xa0 && p[1] != 0x85)
        return escape_one(out, p, end);
    char *to = out.prepare(4);
    const size_t n = static_cast<size_t>(next - p);
    for (size_t i = 0; i < n; i++)
        to[i] = static_cast<char>(p[i]);
    out.commit(n);
    return next;
}

#if defined(__SSE2__)
// Writes into room reserved for the most one block of sixteen bytes can
// come out as (each byte a reference of up to nine, and a vector store of
// sixteen past the last), so that its appends need no look at the room.
struct block_output {
    static constexpr size_t room = 16 * 9 + 16;

    char *at;

    char *prepare(size_t) noexcept { return at; }
    void commit(size_t count) noexcept { at += count; }
    void append_char(char c) noexcept { *at++ = c; }
    void append(const char *bytes, size_t count) noexcept
    {
        while (count--)
            *at++ = *bytes++;
    }
};

// Copies the n bytes at p, which stop no run, with one vector store where
// the sixteen bytes from p are there to be read.
inline void copy_plain_bytes(block_output &out, const unsigned char *p, size_t n,
                             const unsigned char *end) noexcept
{
    if (end - p < 16) {
        out.append(reinterpret_cast<const char *>(p), n);
        return;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out.at),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    out.at += n;
}

// The escaper over [p, end) in blocks of sixteen bytes, each looked at
// once however many of its bytes stop a run; returns where fewer than
// sixteen are left, or null at a fault of the checked one (*verdict says
// which).
template <bool checked>
inline const unsigned char *escape_blocks(output_buffer &buffer, const unsigned char *p,
                                          const unsigned char *end, bool newline_stops,
                                          text_verdict *verdict) noexcept
{
    output_cursor cursor(buffer);
    while (end - p >= 16) {
        const unsigned char *const block = p;
        char *const start = cursor.prepare(block_output::room);
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(start), x);
        unsigned advance = 16;
        unsigned hits = stop_bits<checked>(x, newline_stops, &advance);
        if (!hits) {
            cursor.commit(advance);
            p += advance;
            continue;
        }
        // The bytes before the first stop are in place already.
        const unsigned char *stop = block + __builtin_ctz(hits);
        block_output out{start + (stop - block)};
        for (;;) {
            if constexpr (checked) {
                if (!(p = check_and_escape_one(out, stop, end, verdict))) {
                    cursor.commit(static_cast<size_t>(out.at - start));
                    return nullptr;
                }
            } else {
                p = escape_one(out, stop, end);
            }
            // A character may take the bytes after the one that stopped,
            // up to the next block's first ones.
            const size_t passed = static_cast<size_t>(p - block);
            hits = passed < 16 ? hits & (~0u << passed) : 0;
            if (!hits)
                break;
            stop = block + __builtin_ctz(hits);
            copy_plain_bytes(out, p, static_cast<size_t>(stop - p), end);
        }
        if (p < block + advance) {
            copy_plain_bytes(out, p, static_cast<size_t>(block + advance - p), end);
            p = block + advance;
        }
        cursor.commit(static_cast<size_t>(out.at - start));
    }
    return p;
}
#endif

// Escapes the bytes [p, end), which hold no NUL; checked, stops at the
// first fault.
template <bool checked>
text_verdict escape_into(output_buffer &out, const unsigned char *p, const unsigned char *end,
                         unsigned char stop_mask) noexcept
{
    text_verdict verdict = text_verdict::ok;
#if defined(__SSE2__)
    if (!(p = escape_blocks<checked>(out, p, end, stop_mask & newline, &verdict)))
        return verdict;
#endif
    for (;;) {
        p = copy_run(out, p, end, stop_mask);
        if (p == end)
            return verdict;
        if constexpr (checked) {
            if (!(p = check_and_escape_one(out, p, end, &verdict)))
                return verdict;
        } else {
            p = escape_one(out, p, end);
        }
    }
}

// The rest of a NUL-terminated text after its first plain bytes.
template <bool checked>
text_verdict escape_rest(output_buffer &out, const char *text, unsigned char stop_mask) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    text_verdict verdict = text_verdict::ok;
    for (;;) {
        if (*p == '\0')
            return verdict;
        if (classes.of[*p] & stop_mask) {
            // p + 2 bounds the look after 0xC2, p + 4 that at a sequence:
            // its bytes are there, or the NUL ends it before.
            if constexpr (checked) {
                if (!(p = check_and_escape_one(out, p, p + 4, &verdict)))
                    return verdict;
            } else {
                p = escape_one(out, p, p + 2);
            }
            continue;
        }
        // A run: short ones are copied as they are scanned; a long one
        // is measured once and scanned in blocks.
        size_t n =
            copy_plain_prefix(out, reinterpret_cast<const char *>(p), stop_mask | string_end);
        p += n;
        if (n == 16)
            return escape_into<checked>(out, p, p + std::strlen(reinterpret_cast<const char *>(p)),
                                        stop_mask);
    }
}

}  // namespace

void append_markup_escaped_rest(output_buffer &out, const char *text,
                                unsigned char stop_mask) noexcept
{
    escape_rest<false>(out, text, stop_mask);
}

text_verdict append_checked_escaped_rest(output_buffer &out, const char *text,
                                         unsigned char stop_mask) noexcept
{
    return escape_rest<true>(out, text, stop_mask);
}

void append_markup_escaped(output_buffer &out, std::string_view text) noexcept
{
    const auto *begin = reinterpret_cast<const unsigned char *>(text.data());
    escape_into<false>(out, begin, begin + text.size(), stop);
}

text_verdict append_checked_escaped(output_buffer &out, std::string_view text) noexcept
{
    const auto *begin = reinterpret_cast<const unsigned char *>(text.data());
    return escape_into<true>(out, begin, begin + text.size(), stop | high_byte);
}

}  // namespace tagtree
