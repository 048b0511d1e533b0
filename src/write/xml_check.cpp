// The serializer's checks of names, character data and attribute names.
#include "write/xml_check.h"

#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "write/name_chars.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tagtree {

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// ASCII name characters as expat's UTF-8 tables have them, without
// namespace processing: letters, '_' and ':' start a name; digits, '-'
// and '.' may follow.
constexpr unsigned char kStart = 1;
constexpr unsigned char kName = 2;
constexpr unsigned char kColon = 4;

struct AsciiNameTable {
    unsigned char of[128] = {};
    constexpr AsciiNameTable()
    {
        for (int c = 'a'; c <= 'z'; c++)
            of[c] = of[c - 'a' + 'A'] = kStart | kName;
        of[int{'_'}] = kStart | kName;
        of[int{':'}] = kStart | kName | kColon;
        for (int c = '0'; c <= '9'; c++)
            of[c] = kName;
        of[int{'-'}] = of[int{'.'}] = kName;
    }
};
constexpr AsciiNameTable kAscii;

bool is_continuation(unsigned char c) noexcept
{
    return (c & 0xc0) == 0x80;
}

// Decodes the UTF-8 sequence at p as expat accepts it: no overlong form,
// no surrogate, nothing beyond U+10FFFF, and neither U+FFFE nor U+FFFF.
// Returns its length (0 when malformed) and the code point in *cp.
size_t decode(const unsigned char *p, uint32_t *cp) noexcept
{
    const unsigned char c = p[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    if (c >= 0xc2 && c <= 0xdf) {
        if (!is_continuation(p[1]))
            return 0;
        *cp = (uint32_t{c} & 0x1f) << 6 | (p[1] & 0x3f);
        return 2;
    }
    if (c >= 0xe0 && c <= 0xef) {
        if (!is_continuation(p[1]) || !is_continuation(p[2]))
            return 0;
        uint32_t v = (uint32_t{c} & 0x0f) << 12 | uint32_t{p[1] & 0x3fu} << 6 | (p[2] & 0x3f);
        if (v < 0x800 || (v >= 0xd800 && v <= 0xdfff) || v >= 0xfffe)
            return 0;
        *cp = v;
        return 3;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        if (!is_continuation(p[1]) || !is_continuation(p[2]) || !is_continuation(p[3]))
            return 0;
        uint32_t v = (uint32_t{c} & 0x07) << 18 | uint32_t{p[1] & 0x3fu} << 12 |
                     uint32_t{p[2] & 0x3fu} << 6 | (p[3] & 0x3f);
        if (v < 0x10000 || v > 0x10ffff)
            return 0;
        *cp = v;
        return 4;
    }
    return 0;
}

bool in_pages(const uint8_t (&index)[256], uint32_t cp) noexcept
{
    if (cp > 0xffff)
        return false;  // expat takes no name character beyond the BMP
    return name_chars::kNamePages[index[cp >> 8]][(cp >> 5) & 7] >> (cp & 31) & 1;
}

// The byte after the character at p when it is a name character beyond
// ASCII of the class index gives (start or name), else p.
const unsigned char *skip_name_char(const unsigned char *p, const uint8_t (&index)[256]) noexcept
{
    uint32_t cp = 0;
    const size_t n = decode(p, &cp);
    return n != 0 && in_pages(index, cp) ? p + n : p;
}

// The first byte at or after p that does not continue a name begun there
// (p itself when no name begins there); with colons false, colons end it.
// p is NUL-terminated, so the look at a sequence never passes its end.
// Most names are short and ASCII: one table look per byte.
const unsigned char *scan_name(const unsigned char *p, bool colons) noexcept
{
    const unsigned char colon_stops = colons ? 0 : kColon;
    if (*p >= 0x80) {
        const unsigned char *next = skip_name_char(p, name_chars::kStartIndex);
        if (next == p)
            return p;
        p = next;
    } else if ((kAscii.of[*p] & (kStart | colon_stops)) != kStart) {
        return p;
    } else {
        p++;
    }
    for (;;) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if ((kAscii.of[c] & (kName | colon_stops)) != kName)
                return p;
            p++;
        } else {
            const unsigned char *next = skip_name_char(p, name_chars::kNameIndex);
            if (next == p)
                return p;
            p = next;
        }
    }
}

// Whether the NUL-terminated s is a name.
bool is_name(const char *s, bool colons) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    const unsigned char *end = scan_name(p, colons);
    return end != p && *end == '\0';
}

enum class TextVerdict { ok, not_utf8, forbidden };

bool is_allowed_control(unsigned char c) noexcept
{
    return c == '\t' || c == '\n' || c == '\r';
}

// The verdict on the character at *at, which is not printable ASCII;
// *at moves past it.
TextVerdict check_char(const unsigned char **at, const unsigned char *end) noexcept
{
    const unsigned char *p = *at;
    const unsigned char c = *p;
    if (c < 0x80) {
        *at = p + 1;
        return is_allowed_control(c) ? TextVerdict::ok : TextVerdict::forbidden;
    }
    uint32_t cp = 0;
    size_t n = decode(p, &cp);
    if (n == 0 || static_cast<size_t>(end - p) < n) {
        // U+FFFE and U+FFFF are well-formed UTF-8 but no XML character.
        const bool noncharacter =
            c == 0xef && end - p >= 3 && p[1] == 0xbf && (p[2] == 0xbe || p[2] == 0xbf);
        return noncharacter ? TextVerdict::forbidden : TextVerdict::not_utf8;
    }
    *at = p + n;
    return TextVerdict::ok;
}

#if defined(__SSE2__)
// Sixteen bytes at a time: printable ASCII, tab, line feed and carriage
// return pass; so do UTF-8 sequences whose lead byte needs no look at the
// byte after it (all but C0, C1, E0, ED, EF, F0, F4 and F5 on), when each
// lead is followed by its continuation bytes, which may run into the next
// block. Returns where the run of such blocks ends (at a sequence start),
// or null on a forbidden control.
const unsigned char *skip_plain_blocks(const unsigned char *p, const unsigned char *end) noexcept
{
    const __m128i c0 = _mm_set1_epi8(static_cast<char>(0xc0));
    unsigned pending = 0;  // continuation bytes owed to the next block
    const unsigned char *block_start = p;
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i space = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
            _mm_cmpeq_epi8(x, _mm_set1_epi8('\r')));
        // Signed: bytes from 0x80 on are below 0x20 too, and are taken out.
        const __m128i low = _mm_andnot_si128(
            space, _mm_and_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20)),
                                 _mm_cmpgt_epi8(x, _mm_set1_epi8(-1))));
        if (_mm_movemask_epi8(low))
            return nullptr;
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(x));
        if (high || pending) {
            auto lanes = [&](__m128i mask, int value) {
                return static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, mask), _mm_set1_epi8(static_cast<char>(value)))));
            };
            const unsigned cont = lanes(c0, 0x80);
            const unsigned lead2 = lanes(_mm_set1_epi8(static_cast<char>(0xe0)), 0xc0);
            const unsigned lead3 = lanes(_mm_set1_epi8(static_cast<char>(0xf0)), 0xe0);
            const unsigned lead4 = lanes(_mm_set1_epi8(static_cast<char>(0xf8)), 0xf0);
            __m128i special = _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xfe))), c0),
                                           _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xe0))));
            special = _mm_or_si128(special, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xed))));
            special = _mm_or_si128(special, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xef))));
            special = _mm_or_si128(special, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xf0))));
            special = _mm_or_si128(special, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xf4))));
            special = _mm_or_si128(special, _mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(static_cast<char>(0xf5))), x));
            const unsigned expected = pending | lead2 << 1 | lead3 << 1 | lead3 << 2 | lead4 << 1 |
                                      lead4 << 2 | lead4 << 3;
            if (_mm_movemask_epi8(special) || (expected & 0xffff) != cont)
                break;  // decided character by character from this block on
            pending = expected >> 16;
        }
        block_start = p;
        p += 16;
    }
    // Back to the start of a sequence that runs on past the blocks passed.
    if (pending) {
        p = block_start + 16;
        while (p > block_start && (*--p & 0xc0) == 0x80) {
        }
    }
    return p;
}
#endif

// Character data as XML 1.0 allows it: UTF-8 of Char only. The markup
// characters are escaped by the writer and need no look here.
TextVerdict text_verdict(std::string_view text) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *end = p + text.size();
    while (p < end) {
#if defined(__SSE2__)
        if (end - p >= 16) {
            p = skip_plain_blocks(p, end);
            if (!p)
                return TextVerdict::forbidden;
            // A block with a sequence to look at closely: its bytes one by
            // one; fewer than sixteen at the end go below.
            for (const unsigned char *stop = end - p >= 16 ? p + 16 : p; p < stop;) {
                if (static_cast<unsigned char>(*p - 0x20) < 0x60) {
                    p++;
                    continue;
                }
                if (TextVerdict verdict = check_char(&p, end); verdict != TextVerdict::ok)
                    return verdict;
            }
            continue;
        }
#endif
        if (static_cast<unsigned char>(*p - 0x20) < 0x60) {
            p++;
            continue;
        }
        if (TextVerdict verdict = check_char(&p, end); verdict != TextVerdict::ok)
            return verdict;
    }
    return TextVerdict::ok;
}

// The same for a NUL-terminated string, whose length goes to *length.
// Most are short and plain ASCII: they are done in one loop without
// measuring them first.
TextVerdict text_verdict(const char *text, size_t *length) noexcept
{
    size_t i = 0;
    while (i < 16 && static_cast<unsigned char>(text[i] - 0x20) < 0x60)  // printable ASCII
        i++;
    if (i < 16 && text[i] == '\0') {
        *length = i;
        return TextVerdict::ok;
    }
    const std::string_view rest(text + i);
    *length = i + rest.size();
    return text_verdict(rest);
}

TextVerdict text_verdict(const char *text) noexcept
{
    size_t length = 0;
    return text_verdict(text, &length);
}

// Records a fault; false, for returning at once.
bool set_fault(WriteFault *fault, const tagtree_node *node, const char *reason,
               const char *attribute = nullptr) noexcept
{
    fault->node = node;
    fault->reason = reason;
    if (attribute)
        fault->attribute = attribute;
    return false;
}

// Whether text may be written; otherwise *fault says why.
template <typename Text>
bool text_ok(Text text, const tagtree_node *node, const char *not_utf8, const char *forbidden,
             WriteFault *fault, const char *attribute = nullptr) noexcept
{
    const TextVerdict verdict = text_verdict(text);
    return verdict == TextVerdict::ok ||
           set_fault(fault, node, verdict == TextVerdict::not_utf8 ? not_utf8 : forbidden,
                     attribute);
}

}  // namespace

bool is_xml_name(const char *name) noexcept
{
    return is_name(name, true);
}

bool check_element(const tagtree_node *node, WriteFault *fault) noexcept
{
    if (!node->name || !*node->name)
        return set_fault(fault, node, "an element has no name");
    if (!is_xml_name(node->name))
        return set_fault(fault, node, "the element name is not an XML name");
    return !node->namespace_uri ||
           text_ok(node->namespace_uri, node, "the namespace name is not UTF-8",
                   "the namespace name holds a character that XML does not allow", fault);
}

bool check_attribute(const tagtree_node *node, const tagtree_attribute *attr, bool *may_clash,
                     WriteFault *fault) noexcept
{
    const auto *name = reinterpret_cast<const unsigned char *>(attr->name);
    const unsigned char *name_end = scan_name(name, true);
    // A plain "xmlns" meets the declaration of the element's namespace.
    if (name_end - name == 5 && *name_end == '\0' && std::memcmp(name, "xmlns", 5) == 0)
        *may_clash = true;
    if (name_end == name || *name_end != '\0') {
        const char *star = std::strrchr(attr->name, '*');
        if (!star)
            return set_fault(fault, node, "an attribute name is not an XML name", attr->name);
        // "uri*local": local is written after a prefix the writer chooses,
        // the namespace name as a declared value.
        if (!is_name(star + 1, false))
            return set_fault(fault, node,
                             "the local part of a namespaced attribute name is not an XML name",
                             attr->name);
        std::string_view uri(attr->name, static_cast<size_t>(star - attr->name));
        // Without a namespace, or in the XML namespace, the written name is
        // one that a plain attribute may have too.
        if (uri.empty() || uri == kXmlNamespace)
            *may_clash = true;
        else if (!text_ok(uri, node, "the namespace name of an attribute is not UTF-8",
                          "the namespace name of an attribute holds a character that XML does "
                          "not allow",
                          fault, attr->name))
            return false;
    }
    return text_ok(attr->value, node, "an attribute value is not UTF-8",
                   "an attribute value holds a character that XML does not allow", fault,
                   attr->name);
}

bool check_text(const tagtree_node *node, size_t *length, WriteFault *fault) noexcept
{
    const TextVerdict verdict = text_verdict(node->text, length);
    return verdict == TextVerdict::ok ||
           set_fault(fault, node,
                     verdict == TextVerdict::not_utf8
                         ? "the text is not UTF-8"
                         : "the text holds a character that XML does not allow");
}

bool has_duplicate_attribute(std::string_view attributes, const tagtree_node *node,
                             WriteFault *fault) noexcept
{
    // Most start tags hold a few attributes: their names go to the stack
    // and are compared pairwise; more are hashed.
    constexpr size_t kFew = 16;
    std::string_view few[kFew];
    size_t count = 0;
    std::unordered_set<std::string_view> seen;
    const std::string_view *clash = nullptr;
    size_t pos = 0;
    while (pos < attributes.size() && !clash) {
        size_t equals = attributes.find("=\"", pos);
        size_t close = attributes.find('"', equals + 2);
        if (equals == std::string_view::npos || close == std::string_view::npos)
            break;
        std::string_view name = attributes.substr(pos + 1, equals - pos - 1);  // after the space
        pos = close + 1;
        if (count < kFew) {
            for (size_t i = 0; i < count; i++)
                if (few[i] == name)
                    clash = &few[i];
            few[count++] = name;
        } else {
            if (seen.empty())
                seen.insert(few, few + kFew);
            if (!seen.insert(name).second)
                clash = &*seen.find(name);
        }
    }
    if (!clash)
        return false;
    set_fault(fault, node, "two attributes would be written under one name");
    fault->attribute = std::string(*clash);
    return true;
}

char *describe_fault(const WriteFault &fault) noexcept
{
    if (!fault.node->name || !*fault.node->name)
        return g_strdup(fault.reason);
    // Shown as valid UTF-8 whatever the names hold, so the log stays readable.
    char *element = g_utf8_make_valid(fault.node->name, -1);
    char *text;
    if (!fault.attribute) {
        text = g_strdup_printf("element <%s>: %s", element, fault.reason);
    } else {
        char *attribute = g_utf8_make_valid(fault.attribute->c_str(), -1);
        text = g_strdup_printf("element <%s>: %s: \"%s\"", element, fault.reason, attribute);
        g_free(attribute);
    }
    g_free(element);
    return text;
}

}  // namespace tagtree
