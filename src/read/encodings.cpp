// SPDX-License-Identifier: MIT
// The unknown-encoding handler (an iconv descriptor probed byte by byte),
// and the document's characters read as expat reads them.
#include "read/encodings.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "read/read_private.h"

namespace tagtree {

namespace {

enum class probe_result { complete, incomplete, invalid, unfit };

// One conversion to UTF-32LE from a fresh state.
class iconv_converter {
public:
    explicit iconv_converter(GIConv cd) noexcept : cd_(cd) {}
    ~iconv_converter() { g_iconv_close(cd_); }
    iconv_converter(const iconv_converter &) = delete;
    iconv_converter &operator=(const iconv_converter &) = delete;

    // Converts the n bytes at s: complete when they make exactly one
    // character (*cp), incomplete when they begin one, unfit when they make
    // none or several (a shift sequence, a character in two code points).
    probe_result probe(const char *s, gsize n, uint32_t *cp) noexcept
    {
        g_iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char *in = const_cast<char *>(s);
        gsize in_left = n;
        char out[16];
        char *to = out;
        gsize out_left = sizeof out;
        if (g_iconv(cd_, &in, &in_left, &to, &out_left) == static_cast<gsize>(-1)) {
            if (errno == EINVAL)
                return probe_result::incomplete;
            if (errno == EILSEQ)
                return probe_result::invalid;
            return probe_result::unfit;
        }
        // A stateful encoding may hold output back until the end.
        g_iconv(cd_, nullptr, nullptr, &to, &out_left);
        if (in_left != 0 || to - out != 4)
            return probe_result::unfit;
        const auto *u = reinterpret_cast<const unsigned char *>(out);
        *cp = uint32_t{u[0]} | uint32_t{u[1]} << 8 | uint32_t{u[2]} << 16 | uint32_t{u[3]} << 24;
        return probe_result::complete;
    }

    int map[256] = {};

private:
    GIConv cd_;
};

// Converters live in GLib's memory: expat holds one from the handler
// until it calls release.
struct converter_deleter {
    void operator()(iconv_converter *converter) const noexcept
    {
        converter->~iconv_converter();
        g_free(converter);
    }
};

// At most this many sequences of one length are followed further from one
// first byte, and at most this many probes made for a whole encoding; an
// encoding that needs more cannot be told to fit and is refused (EUC-TW,
// whose four-byte characters go beyond U+FFFF, is one).
constexpr int prefixes_followed = 256;
constexpr long probe_budget = 1L << 20;

// The length of the characters that begin with lead (two to four), found by
// trying every next byte after every sequence that goes on: 0 when the
// encoding does not fit expat's model (some sequences end after this byte,
// others go on, one makes no single character or one beyond U+FFFF) or
// when there are too many sequences to try, -1 when no sequence beginning
// so is valid. iconv may call any short sequence incomplete and refuse it
// only once it is whole, so no sample of the sequences stands for the
// others: each one is tried.
int sequence_length(iconv_converter &converter, unsigned char lead, long &budget) noexcept
{
    static_assert(prefixes_followed <= 256 * 256);
    char prefixes[prefixes_followed][4] = {{static_cast<char>(lead)}};
    char longer[prefixes_followed][4];
    int prefix_count = 1;
    for (int n = 2; n <= 4; n++) {
        int complete = 0;
        int longer_count = 0;
        for (int i = 0; i < prefix_count; i++) {
            char bytes[4];
            std::memcpy(bytes, prefixes[i], sizeof bytes);
            for (int b = 0; b < 256; b++) {
                if (--budget < 0)
                    return 0;
                bytes[n - 1] = static_cast<char>(b);
                uint32_t cp = 0;
                switch (converter.probe(bytes, static_cast<gsize>(n), &cp)) {
                case probe_result::complete:
                    if (cp > 0xffff)
                        return 0;  // expat takes longer sequences within the BMP only
                    complete++;
                    break;
                case probe_result::incomplete:
                    if (longer_count == prefixes_followed)
                        return 0;
                    std::memcpy(longer[longer_count++], bytes, sizeof bytes);
                    break;
                case probe_result::invalid:
                    break;
                case probe_result::unfit:
                    return 0;
                }
            }
        }
        if (complete && longer_count)
            return 0;
        if (complete)
            return n;
        if (!longer_count)
            return -1;
        prefix_count = longer_count;
        std::memcpy(prefixes, longer, sizeof longer[0] * static_cast<std::size_t>(longer_count));
    }
    return 0;
}

// expat's converter for multi-byte characters: s begins a sequence whose
// length the table gives.
int XMLCALL convert(void *data, const char *s) noexcept
{
    auto *converter = static_cast<iconv_converter *>(data);
    const int length = -converter->map[static_cast<unsigned char>(*s)];
    uint32_t cp = 0;
    if (length < 2 ||
        converter->probe(s, static_cast<gsize>(length), &cp) != probe_result::complete)
        return -1;
    return static_cast<int>(cp);
}

void XMLCALL release(void *data) noexcept
{
    converter_deleter()(static_cast<iconv_converter *>(data));
}

}  // namespace

int XMLCALL describe_encoding(void *data, const XML_Char *name, XML_Encoding *info) noexcept
{
    GIConv cd = g_iconv_open("UTF-32LE", name);
    if (cd == reinterpret_cast<GIConv>(-1))
        return XML_STATUS_ERROR;
    std::unique_ptr<iconv_converter, converter_deleter> converter(new (g_new(iconv_converter, 1))
                                                                      iconv_converter(cd));
    bool multibyte = false;
    long budget = probe_budget;
    for (int b = 0; b < 256; b++) {
        const char byte = static_cast<char>(b);
        uint32_t cp = 0;
        int &entry = converter->map[b];
        switch (converter->probe(&byte, 1, &cp)) {
        case probe_result::complete:
            if (cp > 0xffff)
                return XML_STATUS_ERROR;
            entry = static_cast<int>(cp);
            break;
        case probe_result::invalid:
            entry = -1;
            break;
        case probe_result::incomplete:
            entry = sequence_length(*converter, static_cast<unsigned char>(b), budget);
            if (entry == 0)
                return XML_STATUS_ERROR;
            if (entry > 0) {
                entry = -entry;
                multibyte = true;
            }
            break;
        case probe_result::unfit:
            return XML_STATUS_ERROR;
        }
    }
    for (int b = 0; b < 256; b++)
        info->map[b] = converter->map[b];
    info->convert = multibyte ? convert : nullptr;
    info->release = release;
    info->data = converter.release();
    if (auto *document = static_cast<document_encoding *>(data)) {
        document->kind_ = document_encoding::kind::table;
        document->multibyte_ = multibyte;
        std::memcpy(document->map_, info->map, sizeof document->map_);
        document->convert_ = info->convert;
        document->convert_data_ = info->data;
    }
    return XML_STATUS_OK;
}

void document_encoding::start(std::string_view text) noexcept
{
    switch (utf16_start(text)) {
    case utf16_order::little_endian:
        kind_ = kind::utf16le;
        break;
    case utf16_order::big_endian:
        kind_ = kind::utf16be;
        break;
    case utf16_order::no:
        kind_ = kind::utf8;
        break;
    }
}

void document_encoding::declare(const char *name) noexcept
{
    if (!name || utf16())
        return;  // a UTF-16 document stays one, or expat refuses it
    if (g_ascii_strcasecmp(name, "UTF-8") == 0)
        kind_ = kind::utf8;
    else if (g_ascii_strcasecmp(name, "US-ASCII") == 0)
        kind_ = kind::ascii;
    else if (g_ascii_strcasecmp(name, "ISO-8859-1") == 0)
        kind_ = kind::latin1;
    // Any other is described to expat by describe_encoding, or refused.
}

int document_encoding::ascii_at(const char *p) const noexcept
{
    auto u = [p](int i) { return static_cast<unsigned char>(p[i]); };
    switch (kind_) {
    case kind::utf16le:
        return u(1) == 0 && u(0) < 0x80 ? u(0) : -1;
    case kind::utf16be:
        return u(0) == 0 && u(1) < 0x80 ? u(1) : -1;
    case kind::table:
        return map_[u(0)] >= 0 && map_[u(0)] < 0x80 ? map_[u(0)] : -1;
    default:
        return u(0) < 0x80 ? u(0) : -1;
    }
}

std::size_t document_encoding::length_at(const char *p, const char *end) const noexcept
{
    auto left = static_cast<std::size_t>(end - p);
    std::size_t n = 1;
    auto lead = static_cast<unsigned char>(p[0]);
    switch (kind_) {
    case kind::utf8:
        n = lead < 0xc2 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf5 ? 4 : 1;
        break;
    case kind::utf16le:
    case kind::utf16be: {
        if (left < 2)
            return left;  // an odd byte at the end
        // A high surrogate takes the next unit with it, whatever it is.
        auto high = static_cast<unsigned char>(p[kind_ == kind::utf16le ? 1 : 0]);
        n = (high & 0xfc) == 0xd8 ? 4 : 2;
        break;
    }
    case kind::table:
        n = map_[lead] < -1 ? static_cast<std::size_t>(-map_[lead]) : 1;
        break;
    default:
        break;
    }
    return n < left ? n : left;
}

long document_encoding::decode(const char *&p, const char *end) const noexcept
{
    const char *at = p;
    std::size_t n = length_at(p, end);
    p += n;
    auto u = [at](std::size_t i) { return static_cast<unsigned char>(at[i]); };
    switch (kind_) {
    case kind::utf8: {
        if (n == 1)
            return u(0) < 0x80 ? u(0) : -1;
        long cp = u(0) & (0x7f >> n);
        for (std::size_t i = 1; i < n; ++i) {
            if ((u(i) & 0xc0) != 0x80)
                return -1;
            cp = cp << 6 | (u(i) & 0x3f);
        }
        return cp;
    }
    case kind::latin1:
        return u(0);
    case kind::ascii:
        return u(0) < 0x80 ? u(0) : -1;
    case kind::utf16le:
    case kind::utf16be: {
        if (n < 2)
            return -1;
        bool le = kind_ == kind::utf16le;
        auto unit = [&](std::size_t i) {
            return le ? long{u(i)} | long{u(i + 1)} << 8 : long{u(i)} << 8 | long{u(i + 1)};
        };
        long first = unit(0);
        if (n == 4) {
            long second = unit(2);
            if ((second & 0xfc00) != 0xdc00)
                return -1;
            return 0x10000 + ((first & 0x3ff) << 10 | (second & 0x3ff));
        }
        return (first & 0xf800) == 0xd800 ? -1 : first;
    }
    case kind::table:
        if (map_[u(0)] >= 0)
            return map_[u(0)];
        if (map_[u(0)] == -1 || n < static_cast<std::size_t>(-map_[u(0)]) || !convert_)
            return -1;
        return convert_(convert_data_, at);
    }
    return -1;
}

}  // namespace tagtree
