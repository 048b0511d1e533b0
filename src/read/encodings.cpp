// The unknown-encoding handler: an iconv descriptor probed byte by byte.
#include "read/encodings.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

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

// The length of the characters that begin with lead (two to four), found by
// trying every next byte after the first few sequences that go on: 0 when
// the encoding does not fit expat's model (some sequences end after this
// byte, others go on, or one makes no single character), -1 when no
// sequence beginning so is valid. A length found wrong for a sequence not
// tried makes that character invalid to expat, never another one.
int sequence_length(iconv_converter &converter, unsigned char lead) noexcept
{
    constexpr int prefixes_tried = 4;
    char prefixes[prefixes_tried][4] = {{static_cast<char>(lead)}};
    int prefix_count = 1;
    for (int n = 2; n <= 4; n++) {
        int complete = 0;
        char longer[prefixes_tried][4] = {};
        int longer_count = 0;
        for (int i = 0; i < prefix_count; i++) {
            char bytes[4];
            std::memcpy(bytes, prefixes[i], sizeof bytes);
            for (int b = 0; b < 256; b++) {
                bytes[n - 1] = static_cast<char>(b);
                uint32_t cp = 0;
                switch (converter.probe(bytes, static_cast<gsize>(n), &cp)) {
                case probe_result::complete:
                    if (cp > 0xffff)
                        return 0;  // expat takes longer sequences within the BMP only
                    complete++;
                    break;
                case probe_result::incomplete:
                    if (longer_count < prefixes_tried)
                        std::memcpy(longer[longer_count++], bytes, sizeof bytes);
                    else
                        longer_count = prefixes_tried + 1;  // and more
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
        prefix_count = std::min(longer_count, prefixes_tried);
        std::memcpy(prefixes, longer, sizeof prefixes);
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

int XMLCALL describe_encoding(void *, const XML_Char *name, XML_Encoding *info) noexcept
{
    GIConv cd = g_iconv_open("UTF-32LE", name);
    if (cd == reinterpret_cast<GIConv>(-1))
        return XML_STATUS_ERROR;
    std::unique_ptr<iconv_converter, converter_deleter> converter(new (g_new(iconv_converter, 1))
                                                                      iconv_converter(cd));
    bool multibyte = false;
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
            entry = sequence_length(*converter, static_cast<unsigned char>(b));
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
    return XML_STATUS_OK;
}

}  // namespace tagtree
