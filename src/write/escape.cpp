// Markup escaping straight into the output buffer, identical to GLib's.
#include "write/write_private.h"

namespace tagtree {

namespace {

// Byte classes: 0 copied as is; kStop ends a run of plain bytes (NUL,
// markup, control characters, 0xC2 which may lead a C1 control);
// kNewline ends a run only when line feeds are written as references.
constexpr unsigned char kStop = 1;
constexpr unsigned char kNewline = 2;

struct ByteClasses {
    unsigned char of[256] = {};
    constexpr ByteClasses()
    {
        for (int c = 0; c < 0x20; c++)
            of[c] = kStop;
        of['\t'] = of['\r'] = 0;
        of['\n'] = kNewline;
        of['&'] = of['<'] = of['>'] = of['\''] = of['"'] = kStop;
        of[0x7f] = kStop;
        of[0xc2] = kStop;
    }
};

constexpr ByteClasses kClasses;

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

// Copies the plain bytes [run, end) to out; short runs inline, since most
// names and values are a few bytes long.
inline void flush_run(OutputBuffer &out, const unsigned char *run, const unsigned char *end) noexcept
{
    out.append(reinterpret_cast<const char *>(run), static_cast<size_t>(end - run));
}

// Escapes from text up to its NUL (Bounded false) or up to end (Bounded
// true, for a piece of a longer string).
template <bool Bounded>
void escape_into(OutputBuffer &out, const unsigned char *p, const unsigned char *end,
                 unsigned char stop_mask) noexcept
{
    const unsigned char *run = p;  // start of the plain bytes not yet copied
    for (;;) {
        if constexpr (Bounded) {
            while (p < end && !(kClasses.of[*p] & stop_mask))
                p++;
            if (p == end) {
                flush_run(out, run, p);
                return;
            }
        } else {
            while (!(kClasses.of[*p] & stop_mask)) {
                if (kClasses.of[p[1]] & stop_mask) {
                    p += 1;
                    break;
                }
                if (kClasses.of[p[2]] & stop_mask) {
                    p += 2;
                    break;
                }
                if (kClasses.of[p[3]] & stop_mask) {
                    p += 3;
                    break;
                }
                p += 4;
            }
        }
        const unsigned char c = *p;
        if (c == 0xc2) {
            // GLib escapes U+0080..U+009F except U+0085 (next line); 0xC2
            // before anything else stays a plain byte.
            const unsigned char next = (Bounded && p + 1 == end) ? 0 : p[1];
            if (next < 0x80 || next > 0x9f || next == 0x85) {
                p++;
                continue;
            }
            flush_run(out, run, p);
            append_hex_reference(out, next);
            p += 2;
            run = p;
            continue;
        }
        flush_run(out, run, p);
        switch (c) {
        case '\0':
            return;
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
        default:
            append_hex_reference(out, c);
            break;
        }
        p++;
        run = p;
    }
}

}  // namespace

void append_markup_escaped(OutputBuffer &out, const char *text,
                           bool newlines_as_reference) noexcept
{
    escape_into<false>(out, reinterpret_cast<const unsigned char *>(text), nullptr,
                       newlines_as_reference ? (kStop | kNewline) : kStop);
}

void append_markup_escaped(OutputBuffer &out, std::string_view text) noexcept
{
    const auto *begin = reinterpret_cast<const unsigned char *>(text.data());
    escape_into<true>(out, begin, begin + text.size(), kStop);
}

}  // namespace tagtree
