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
        of['_'] = kStart | kName;
        of[':'] = kStart | kName | kColon;
        for (int c = '0'; c <= '9'; c++)
            of[c] = kName;
        of['-'] = of['.'] = kName;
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

// Character data as XML 1.0 allows it: UTF-8 of Char only. The markup
// characters are escaped by the writer and need no look here.
TextVerdict text_verdict(std::string_view text) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *end = p + text.size();
    while (p < end) {
#if defined(__SSE2__)
        // Printable ASCII, tab, line feed and carriage return sixteen at a
        // time; a control or a byte above 0x7F stops the run.
        while (end - p >= 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i space = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')),
                             _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
                _mm_cmpeq_epi8(x, _mm_set1_epi8('\r')));
            const __m128i low = _mm_andnot_si128(space, _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
            if (const int hits = _mm_movemask_epi8(low)) {
                p += __builtin_ctz(static_cast<unsigned>(hits));
                break;
            }
            p += 16;
        }
        if (p == end)
            break;
#endif
        const unsigned char c = *p;
        if (c >= 0x20 && c < 0x80) {
            p++;
            continue;
        }
        if (c < 0x80) {
            if (!is_allowed_control(c))
                return TextVerdict::forbidden;
            p++;
            continue;
        }
        uint32_t cp = 0;
        size_t n = decode(p, &cp);
        if (n == 0 || static_cast<size_t>(end - p) < n) {
            // U+FFFE and U+FFFF are well-formed UTF-8 but no XML character.
            const bool noncharacter = c == 0xef && end - p >= 3 && p[1] == 0xbf &&
                                      (p[2] == 0xbe || p[2] == 0xbf);
            return noncharacter ? TextVerdict::forbidden : TextVerdict::not_utf8;
        }
        p += n;
    }
    return TextVerdict::ok;
}

// The same for a NUL-terminated string. Most are short and plain ASCII:
// they are done in one loop without measuring them first.
TextVerdict text_verdict(const char *text) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    for (int i = 0; i < 16; i++, p++) {
        const unsigned char c = *p;
        if (static_cast<unsigned char>(c - 0x20) < 0x60)  // printable ASCII
            continue;
        if (c == '\0')
            return TextVerdict::ok;
        break;
    }
    return text_verdict(std::string_view(reinterpret_cast<const char *>(p)));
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

bool check_text(const tagtree_node *node, WriteFault *fault) noexcept
{
    return text_ok(node->text, node, "the text is not UTF-8",
                   "the text holds a character that XML does not allow", fault);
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
