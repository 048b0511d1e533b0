// SPDX-License-Identifier: MIT
// Piece bounds for long documents: a scan of the markup that tells where
// expat's tokens start afresh.
#include "read/piece_feed.h"

#include <glib.h>

#include <climits>
#include <cstring>

#include "read/read_private.h"

namespace tagtree {

namespace {

// Where the scan stands in the markup.
enum class mode {
    outside,         // content or the prolog, between tokens
    tag,             // a start or end tag, an XML or other declaration
    comment,         // <!-- ... -->
    instruction,     // <? ... ?>
    cdata,           // <![CDATA[ ... ]]>
    doctype,         // <!DOCTYPE ... > outside its internal subset
    subset,          // the internal subset [ ... ]
    subset_comment,  // a comment in it
    subset_instruction,
};

struct scan_state {
    mode at = mode::outside;
    char quote = 0;     // the quote a literal is open with, in a tag or declaration
    int previous = -1;  // the ASCII character before, or -1
};

// Scans the document's markup character by character, as the encoding
// makes characters.
class markup_scanner {
public:
    markup_scanner(std::string_view text, const document_encoding &encoding) noexcept
        : base_(text.data()), end_(text.data() + text.size()), encoding_(encoding),
          unit_(encoding.unit()), ascii_bytes_(encoding.ascii_bytes())
    {
    }

    // Scans from from (in state) up to to, and returns the last bound at
    // or after lowest that it passed (0 when none); with first, stops at
    // the first one instead. stopped is where it ended: past to by at most
    // the characters of one markup word.
    std::size_t scan(std::size_t from, std::size_t to, std::size_t lowest, scan_state &state,
                     std::size_t &stopped, bool first) const noexcept;

private:
    int ascii_at(const char *p) const noexcept
    {
        return end_ - p >= static_cast<std::ptrdiff_t>(unit_) ? encoding_.ascii_at(p) : -1;
    }
    // Whether the characters at p spell the ASCII word.
    bool spells(const char *p, const char *word) const noexcept
    {
        for (; *word; ++word, p += unit_)
            if (ascii_at(p) != *word)
                return false;
        return true;
    }
    const char *next(const char *p) const noexcept { return p + encoding_.length_at(p, end_); }
    // The next place at or after p where the character c may stand (a
    // shortcut where ASCII bytes are always ASCII characters).
    const char *find(const char *p, const char *limit, char c) const noexcept
    {
        if (!ascii_bytes_)
            return p;
        auto *found =
            static_cast<const char *>(std::memchr(p, c, static_cast<std::size_t>(limit - p)));
        return found ? found : limit;
    }

    const char *base_;
    const char *end_;
    const document_encoding &encoding_;
    std::size_t unit_;
    bool ascii_bytes_;
};

std::size_t markup_scanner::scan(std::size_t from, std::size_t to, std::size_t lowest,
                                 scan_state &state, std::size_t &stopped, bool first) const noexcept
{
    std::size_t bound = 0;
    const char *p = base_ + from;
    const char *limit = to < static_cast<std::size_t>(end_ - base_) ? base_ + to : end_;
    // The ASCII character before p, or -1; where ASCII bytes are always
    // ASCII characters, it is read from the byte itself.
    int &previous = state.previous;
    while (p < limit) {
        switch (state.at) {
        case mode::outside:
            p = find(p, limit, '<');
            break;
        case mode::cdata:
            p = find(p, limit, ']');
            break;
        case mode::comment:
        case mode::subset_comment:
            p = find(p, limit, '-');
            break;
        case mode::instruction:
        case mode::subset_instruction:
            p = find(p, limit, '?');
            break;
        default:
            break;
        }
        if (p >= limit)
            break;
        if (ascii_bytes_)
            previous = p > base_ && static_cast<unsigned char>(p[-1]) < 0x80 ? p[-1] : -1;
        const int c = ascii_at(p);
        const char *after = next(p);
        int last = c;  // the last character stepped over
        switch (state.at) {
        case mode::outside:
            if (c != '<')
                break;
            // A bound before it, unless it follows a ']': expat holds a
            // final ']' back (it may begin "]]>").
            if (p >= base_ + lowest && previous != ']') {
                bound = static_cast<std::size_t>(p - base_);
                if (first) {
                    stopped = bound;
                    return bound;
                }
            }
            if (spells(p + unit_, "!--")) {
                state.at = mode::comment;
                after = p + 4 * unit_;
                last = '-';
            } else if (spells(p + unit_, "?")) {
                state.at = mode::instruction;
                after = p + 2 * unit_;
                last = '?';
            } else if (spells(p + unit_, "![CDATA[")) {
                state.at = mode::cdata;
                after = p + 9 * unit_;
                last = '[';
            } else if (spells(p + unit_, "!DOCTYPE")) {
                state.at = mode::doctype;
                after = p + 9 * unit_;
                last = 'E';
            } else {
                state.at = mode::tag;
            }
            break;
        case mode::tag:
        case mode::doctype:
            if (state.quote) {
                if (c == state.quote)
                    state.quote = 0;
            } else if (c == '"' || c == '\'') {
                state.quote = static_cast<char>(c);
            } else if (c == '[' && state.at == mode::doctype) {
                state.at = mode::subset;
            } else if (c == '>') {
                state.at = mode::outside;
            }
            break;
        case mode::subset:
            if (state.quote) {
                if (c == state.quote)
                    state.quote = 0;
            } else if (c == '"' || c == '\'') {
                state.quote = static_cast<char>(c);
            } else if (c == '<' && spells(p + unit_, "!--")) {
                state.at = mode::subset_comment;
                after = p + 4 * unit_;
                last = '-';
            } else if (c == '<' && spells(p + unit_, "?")) {
                state.at = mode::subset_instruction;
                after = p + 2 * unit_;
                last = '?';
            } else if (c == ']') {
                state.at = mode::doctype;
            }
            break;
        case mode::comment:
        case mode::subset_comment:
            if (c == '-' && spells(p + unit_, "->")) {
                state.at = state.at == mode::comment ? mode::outside : mode::subset;
                after = p + 3 * unit_;
                last = '>';
            }
            break;
        case mode::instruction:
        case mode::subset_instruction:
            if (c == '?' && spells(p + unit_, ">")) {
                state.at = state.at == mode::instruction ? mode::outside : mode::subset;
                after = p + 2 * unit_;
                last = '>';
            }
            break;
        case mode::cdata:
            if (c == ']' && spells(p + unit_, "]>")) {
                state.at = mode::outside;
                after = p + 3 * unit_;
                last = '>';
            }
            break;
        }
        previous = last;
        p = after;
    }
    stopped = static_cast<std::size_t>((p > limit ? p : limit) - base_);
    return bound;
}

bool is_ascii_alnum_pair(const char *p) noexcept
{
    return g_ascii_isalnum(p[-1]) && g_ascii_isalnum(p[0]);
}

// In a document read unconverted, the last place in (pos, to] between two
// ASCII letters or digits, where expat neither holds back a partial
// character or line end nor ends a run of character data; 0 when none.
std::size_t alnum_bound(std::string_view text, std::size_t pos, std::size_t to) noexcept
{
    for (std::size_t i = to < text.size() - 1 ? to : text.size() - 1; i > pos; --i)
        if (is_ascii_alnum_pair(text.data() + i))
            return i;
    return 0;
}

}  // namespace

bool feed_in_pieces(XML_Parser parser, std::string_view text, std::size_t limit,
                    piece_feed &feed) noexcept
{
    // Until expat has read the XML declaration that begins a document, the
    // encoding is not known: a piece then ends at the first bound, which
    // follows the declaration. A document without one is UTF-8 or UTF-16,
    // as its first bytes say.
    const std::size_t bom = begins_with(text, "\xef\xbb\xbf") ? 3 : 0;
    const std::string_view after_bom(text.data() + bom, text.size() - bom);
    const bool has_declaration = !feed.encoding->utf16() && after_bom.size() > 5 &&
                                 begins_with(after_bom, "<?xml") && g_ascii_isspace(after_bom[5]);
    scan_state state;
    std::size_t pos = 0;
    for (;;) {
        const document_encoding &encoding = *feed.encoding;
        const piece_feed::phase phase = feed.reading(feed.parse);
        const bool settled =
            feed.declared || !has_declaration || phase != piece_feed::phase::prolog;
        // Once the root has ended, the rest goes in one piece where it can:
        // expat reports junk there at the end of its first whole token, so
        // a cut inside the junk would move the error.
        bool rest = text.size() - pos <= limit ||
                    (phase == piece_feed::phase::after_root && text.size() - pos <= INT_MAX);
        std::size_t end = text.size();
        if (!rest) {
            markup_scanner scanner(text, encoding);
            const std::size_t window = pos + limit;
            scan_state scanned = state;
            std::size_t stopped = 0;
            std::size_t bound = scanner.scan(pos, window, pos + 1, scanned, stopped, !settled);
            scan_state at_bound;  // outside, before a '<'
            if (!bound && settled && encoding.unconverted()) {
                bound = alnum_bound(text, pos, window);
                if (bound) {
                    at_bound = state;
                    std::size_t ignored = 0;
                    scanner.scan(pos, bound, pos + 1, at_bound, ignored, false);
                }
            }
            // Nothing within reach: the piece grows to the next bound.
            if (!bound)
                bound = scanner.scan(stopped, text.size(), pos + 1, scanned, stopped, true);
            if (bound) {
                end = bound;
                state = at_bound;
            }
        }
        bool final = end == text.size();
        std::size_t n = end - pos;
        // A piece beyond int makes expat fail as out of memory, as it does
        // for any piece too large for its buffer.
        int len = n > INT_MAX ? -1 : static_cast<int>(n);
        auto *buffer = static_cast<char *>(XML_GetBuffer(parser, len));
        if (!buffer)
            return false;
        std::memcpy(buffer, text.data() + pos, n);
        feed.piece_begin = buffer;
        feed.piece_end = buffer + n;
        if (XML_ParseBuffer(parser, len, final) != XML_STATUS_OK)
            return false;
        if (final)
            return true;
        pos = end;
    }
}

}  // namespace tagtree
