// Markup escaping straight into the output buffer, identical to GLib's.
#include "write/write_private.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tagtree {

namespace {

using namespace byte_class;
constexpr const Table &kClasses = kTable;

void append_hex_reference(OutputBuffer &out, unsigned value) noexcept
{
    static const char hex[] = "0123456789abcdef";
    char ref[8] = {'&', '#', 'x'};
    size_t n = 3;
    if (value >= 0x10)
        ref[n++] = hex[value >> 4];
    ref[n++] = hex[value & 0xf];
    ref[n++] = ';';
    out.append(ref, n);
}

#if defined(__SSE2__)
// A mask of the bytes among the sixteen of x that stop a run: control
// characters other than tab, carriage return and (unless it stops too)
// line feed, the five markup characters, DEL and 0xC2.
inline int stop_bits(__m128i x, bool newline_stops) noexcept
{
    const __m128i control_max = _mm_set1_epi8(0x1f);
    // The third allowed control: line feed, or tab again when it stops.
    const __m128i third = _mm_set1_epi8(newline_stops ? '\t' : '\n');
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, control_max), x);
    const __m128i allowed = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))),
        _mm_cmpeq_epi8(x, third));
    control = _mm_andnot_si128(allowed, control);
    __m128i markup = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('&')),
                                  _mm_cmpeq_epi8(x, _mm_set1_epi8('<')));
    markup = _mm_or_si128(markup, _mm_cmpeq_epi8(x, _mm_set1_epi8('>')));
    markup = _mm_or_si128(markup, _mm_cmpeq_epi8(x, _mm_set1_epi8('\'')));
    markup = _mm_or_si128(markup, _mm_cmpeq_epi8(x, _mm_set1_epi8('"')));
    markup = _mm_or_si128(markup, _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7f)));
    markup = _mm_or_si128(markup, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xc2))));
    return _mm_movemask_epi8(_mm_or_si128(control, markup));
}
#endif

// Writes the escaped form of the byte at p, which stops a run; returns
// the byte after what it consumed (a C1 control takes two). end bounds
// the look at the byte after 0xC2.
const unsigned char *escape_one(OutputBuffer &out, const unsigned char *p,
                                const unsigned char *end) noexcept
{
    const unsigned char c = *p++;
    switch (c) {
    case '&':
        out.append_literal("&amp;");
        break;
    case '<':
        out.append_literal("&lt;");
        break;
    case '>':
        out.append_literal("&gt;");
        break;
    case '\'':
        out.append_literal("&apos;");
        break;
    case '"':
        out.append_literal("&quot;");
        break;
    case '\n':
        out.append_literal("&amp;#10;");
        break;
    case 0xc2: {
        // GLib escapes U+0080..U+009F except U+0085 (next line); 0xC2
        // before anything else stays a plain byte.
        const unsigned char next = p < end ? *p : 0;
        if (next < 0x80 || next > 0x9f || next == 0x85) {
            out.append_char(static_cast<char>(c));
        } else {
            append_hex_reference(out, next);
            p++;
        }
        break;
    }
    default:
        append_hex_reference(out, c);
        break;
    }
    return p;
}

// The first byte in [p, end) that stops a run, or end.
inline const unsigned char *find_stop(const unsigned char *p, const unsigned char *end,
                                      unsigned char stop_mask) noexcept
{
#if defined(__SSE2__)
    const bool newline_stops = stop_mask & kNewline;
    for (; end - p >= 16; p += 16) {
        const int hits = stop_bits(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), newline_stops);
        if (hits)
            return p + __builtin_ctz(static_cast<unsigned>(hits));
    }
#endif
    while (p < end && !(kClasses.of[*p] & stop_mask))
        p++;
    return p;
}

// Escapes the bytes [p, end), which hold no NUL.
void escape_into(OutputBuffer &out, const unsigned char *p, const unsigned char *end,
                 unsigned char stop_mask) noexcept
{
    for (;;) {
#if defined(__SSE2__)
        // A run that ends within sixteen bytes, as in text dense with
        // markup, is stored as the whole block and counted to its end.
        if (end - p >= 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const int hits = stop_bits(x, stop_mask & kNewline);
            if (hits) {
                const unsigned k = static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(hits)));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out.prepare(16)), x);
                out.commit(k);
                p = escape_one(out, p + k, end);
                continue;
            }
        }
#endif
        const unsigned char *run = p;
        p = find_stop(p, end, stop_mask);
        out.append(reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
        if (p == end)
            return;
        p = escape_one(out, p, end);
    }
}

}  // namespace

void append_markup_escaped_rest(OutputBuffer &out, const char *text,
                                unsigned char stop_mask) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    for (;;) {
        if (*p == '\0')
            return;
        if (kClasses.of[*p] & stop_mask) {
            // p + 2 bounds the look after 0xC2: the byte after it is
            // there, the NUL at worst.
            p = escape_one(out, p, p + 2);
            continue;
        }
        // A run: short ones are copied as they are scanned; a long one
        // is measured once and scanned in blocks.
        size_t n = copy_plain_prefix(out, reinterpret_cast<const char *>(p), stop_mask | kEnd);
        p += n;
        if (n == 16) {
            escape_into(out, p, p + std::strlen(reinterpret_cast<const char *>(p)), stop_mask);
            return;
        }
    }
}

void append_markup_escaped(OutputBuffer &out, std::string_view text) noexcept
{
    const auto *begin = reinterpret_cast<const unsigned char *>(text.data());
    escape_into(out, begin, begin + text.size(), kStop);
}

}  // namespace tagtree
