// SPDX-License-Identifier: MIT
// The serializer's escaper against GLib's g_markup_escape_text: every byte,
// every pair of bytes, every code point, and the line-feed variant against
// the split-and-join form it replaces.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "write/escape.h"

namespace {

std::string Escaped(const std::string &text, bool newlines_as_reference = false)
{
    tagtree::output_buffer out(16);  // small, so growth is exercised too
    tagtree::append_markup_escaped(out, text.c_str(), newlines_as_reference);
    char *result = out.release();
    std::string copy(result);
    g_free(result);
    return copy;
}

std::string GlibEscaped(const std::string &text)
{
    char *result = g_markup_escape_text(text.c_str(), -1);
    std::string copy(result);
    g_free(result);
    return copy;
}

// What the newline variant stands for: split at line feeds, join with
// "&#10;", then escape.
std::string GlibEscapedJoined(const std::string &text)
{
    gchar **parts = g_strsplit(text.c_str(), "\n", -1);
    gchar *joined = g_strjoinv("&#10;", parts);
    std::string result = GlibEscaped(joined);
    g_free(joined);
    g_strfreev(parts);
    return result;
}

std::string Hex(const std::string &text)
{
    std::string out;
    char buf[4];
    for (unsigned char c : text) {
        g_snprintf(buf, sizeof buf, "%02x ", c);
        out += buf;
    }
    return out;
}

void AppendUtf8(std::string &out, gunichar cp)
{
    char buf[6];
    out.append(buf, static_cast<size_t>(g_unichar_to_utf8(cp, buf)));
}

}  // namespace

TEST(Escape, KnownForms)
{
    const struct {
        const char *text, *expected;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a&b<c>d'e\"f", "a&amp;b&lt;c&gt;d&apos;e&quot;f"},
        {"\t\n\r", "\t\n\r"},
        {"\x01\x08\x0b\x0c\x0e\x1f\x7f", "&#x1;&#x8;&#xb;&#xc;&#xe;&#x1f;&#x7f;"},
        {"\xc2\x80\xc2\x84\xc2\x85\xc2\x86\xc2\x9f\xc2\xa0",
         "&#x80;&#x84;\xc2\x85&#x86;&#x9f;\xc2\xa0"},
        {"\xc2"
         "A\xc2",
         "\xc2"
         "A\xc2"},
        {"\xc3\xa9\xe2\x82\xac", "\xc3\xa9\xe2\x82\xac"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Escaped(c.text), c.expected) << Hex(c.text);
    EXPECT_EQ(Escaped("a\nb\n", true), "a&amp;#10;b&amp;#10;");
}

TEST(Escape, EveryByteAndPairMatchesGlib)
{
    for (int a = 1; a < 256; a++) {
        std::string one(1, static_cast<char>(a));
        ASSERT_EQ(Escaped(one), GlibEscaped(one)) << Hex(one);
        std::string framed = "x" + one + "y";
        ASSERT_EQ(Escaped(framed), GlibEscaped(framed)) << Hex(framed);
        for (int b = 1; b < 256; b++) {
            std::string pair = one + static_cast<char>(b);
            ASSERT_EQ(Escaped(pair), GlibEscaped(pair)) << Hex(pair);
            // 0xC2 in the middle, where it may swallow the byte after it.
            std::string around = one + "\xc2" + static_cast<char>(b);
            ASSERT_EQ(Escaped(around), GlibEscaped(around)) << Hex(around);
        }
    }
}

// Long runs are scanned in blocks, after two plain runs of sixteen bytes:
// every byte, and every C1 sequence, at every offset of a block and across
// block edges, in both variants.
TEST(Escape, EveryByteAtEveryOffsetMatchesGlib)
{
    for (int a = 1; a < 256; a++) {
        for (size_t at = 0; at < 80; at++) {
            std::string text(80, 'x');
            text[at] = static_cast<char>(a);
            ASSERT_EQ(Escaped(text), GlibEscaped(text)) << Hex(text);
            ASSERT_EQ(Escaped(text, true), GlibEscapedJoined(text)) << Hex(text);
            text[(at + 1) % 80] = static_cast<char>(0x80 + a % 32);
            text[at] = '\xc2';
            ASSERT_EQ(Escaped(text), GlibEscaped(text)) << Hex(text);
        }
    }
}

TEST(Escape, EveryCodePointMatchesGlib)
{
    // In runs of 256 code points, each run escaped whole.
    for (gunichar start = 1; start < 0x110000; start += 256) {
        std::string text;
        for (gunichar cp = start; cp < start + 256 && cp < 0x110000; cp++)
            if (cp < 0xd800 || cp > 0xdfff)
                AppendUtf8(text, cp);
        ASSERT_EQ(Escaped(text), GlibEscaped(text)) << "run from U+" << std::hex << start;
    }
}

TEST(Escape, RandomTextMatchesGlibInBothVariants)
{
    // Bytes drawn mostly from the interesting ones, so runs, references
    // and partial sequences meet in every arrangement.
    const std::string alphabet = "ab &<>'\"\t\n\r\x01\x1f\x7f\xc2\xc2\x80\x85\x9f\xa0\xc3\xe2\xff";
    std::mt19937 random(4);
    for (int i = 0; i < 20000; i++) {
        // Half start with plain runs long enough to send the rest to the
        // blocks of sixteen, where many bytes of one block stop the run.
        std::string text = i % 2 ? "0123456789abcdef0123456789abcdef" : "";
        size_t length = random() % (i % 2 ? 80 : 40);
        for (size_t k = 0; k < length; k++)
            text += alphabet[random() % alphabet.size()];
        ASSERT_EQ(Escaped(text), GlibEscaped(text)) << Hex(text);
        ASSERT_EQ(Escaped(text, true), GlibEscapedJoined(text)) << Hex(text);
    }
}

TEST(Escape, LongTextGrowsTheBuffer)
{
    std::string text;
    for (int i = 0; i < 50000; i++)
        text += (i % 7 == 0) ? "&\xc2\x81<" : "abcdefgh";
    EXPECT_EQ(Escaped(text), GlibEscaped(text));
}

// The checking escaper against GLib and a look at the code points: on
// text that is UTF-8 of XML characters it writes what GLib does, on any
// other it names the first fault, the same for a NUL-terminated string
// and a piece of one. Pieces of every kind of sequence, valid and broken,
// meet block edges at every offset.
TEST(Escape, CheckedMatchesGlibAndTheCodePoints)
{
    const std::vector<std::string> pieces = {
        "a", "bc d", "0123456789abcdef", "&", "<", "\"", "\t", "\n", "\r", "\x7f", "\xc2\x80",
        "\xc2\x85", "\xc2\x9f", "\xc2\xa9", "\xc3\xa9", "\xdf\xbf", "\xe0\xa0\x80", "\xe2\x98\xba",
        "\xed\x9f\xbf", "\xee\x80\x80", "\xef\xbf\xbd", "\xf0\x90\x80\x80", "\xf3\xbf\xbf\xbf",
        "\xf4\x8f\xbf\xbf",
        // never valid
        "\x01", "\x1f", "\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xc3", "\xe0\x9f\xbf",
        "\xed\xa0\x80", "\xef\xbf\xbe", "\xef\xbf\xbf", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80",
        "\xf5\x80\x80\x80", "\xe2\x82", "\xf8", "\xff"};
    const size_t valid_pieces = 24;
    // The reference: the first character that is not UTF-8 or not allowed.
    auto verdict_of = [](const std::string &text) {
        for (const char *p = text.c_str(), *end = p + text.size(); p < end;) {
            gunichar c = g_utf8_get_char_validated(p, end - p);
            if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
                return tagtree::text_verdict::not_utf8;
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xfffe || c == 0xffff)
                return tagtree::text_verdict::forbidden;
            p = g_utf8_next_char(p);
        }
        return tagtree::text_verdict::ok;
    };
    std::mt19937 random(11);
    int refused = 0;
    for (int round = 0; round < 20000; round++) {
        // Shifts what follows over a block; half the texts are sent to the
        // blocks of sixteen by two plain runs first.
        std::string text(random() % 20 + (round % 2 ? 32 : 0), 'x');
        const size_t count = random() % 16;
        for (size_t i = 0; i < count; i++)
            text += pieces[random() % (random() % 8 == 0 ? pieces.size() : valid_pieces)];
        const tagtree::text_verdict expected = verdict_of(text);
        refused += expected != tagtree::text_verdict::ok;
        for (bool newlines : {false, true}) {
            tagtree::output_buffer out(16);
            ASSERT_EQ(tagtree::append_checked_escaped(out, text.c_str(), newlines), expected)
                << Hex(text);
            if (expected == tagtree::text_verdict::ok) {
                char *result = out.release();
                EXPECT_EQ(result, newlines ? GlibEscapedJoined(text) : GlibEscaped(text))
                    << Hex(text);
                g_free(result);
            }
        }
        // A piece: the byte after it does not count.
        tagtree::output_buffer out(16);
        const std::string framed = text + "\xbf";
        ASSERT_EQ(
            tagtree::append_checked_escaped(out, std::string_view(framed).substr(0, text.size())),
            expected)
            << Hex(text);
        if (expected == tagtree::text_verdict::ok) {
            char *result = out.release();
            EXPECT_EQ(result, GlibEscaped(text)) << Hex(text);
            g_free(result);
        }
    }
    EXPECT_GT(refused, 2000);
    EXPECT_LT(refused, 18000);
}
