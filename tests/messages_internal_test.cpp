// SPDX-License-Identifier: MIT
// The public header documents every text the library logs and every reason
// the writer gives, word for word.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/messages.h"

namespace {

// Runs of white space as one space, and the comment markers of the header
// taken out, so that a text may wrap across its lines.
std::string Flattened(const std::string &text)
{
    std::string flat;
    bool space = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            i++;
            space = true;
        } else if (c == '*' && i + 1 < text.size() && text[i + 1] == '/') {
            i++;
            space = true;
        } else if (c == '\n') {
            space = true;
            // A comment line's leading " * ".
            size_t next = text.find_first_not_of(" \t", i + 1);
            if (next != std::string::npos && text[next] == '*' &&
                (next + 1 >= text.size() || text[next + 1] != '/'))
                i = next;
        } else if (c == ' ' || c == '\t') {
            space = true;
        } else {
            if (space && !flat.empty())
                flat += ' ';
            space = false;
            flat += c;
        }
    }
    return flat;
}

const std::string &Header()
{
    static const std::string header = [] {
        std::ifstream in(TAGTREE_SOURCE_DIR "/include/tagtree.h");
        std::stringstream all;
        all << in.rdbuf();
        return Flattened(all.str());
    }();
    return header;
}

// The fixed words of a format, between its conversions (flags, width,
// precision and length skipped with the conversion letter).
std::vector<std::string> FixedParts(const char *format)
{
    std::vector<std::string> parts;
    std::string piece;
    auto close_piece = [&] {
        std::string flat = Flattened(piece);
        if (flat.find_first_not_of(" :;,'\"&") != std::string::npos)
            parts.push_back(flat);
        piece.clear();
    };
    for (const char *p = format; *p != '\0'; p++) {
        if (*p != '%') {
            piece += *p;
        } else if (p[1] == '%') {
            piece += '%';
            p++;
        } else {
            p++;
            p += std::strspn(p, "-+ #0123456789.*");
            p += std::strspn(p, "hlzjt");
            close_piece();
            if (*p == '\0')
                break;
        }
    }
    close_piece();
    return parts;
}

TEST(Messages, TheHeaderDocumentsEveryLoggedText)
{
    for (int i = 0; i < static_cast<int>(tagtree::log_message::count); i++) {
        const char *format = tagtree::message_format(static_cast<tagtree::log_message>(i));
        ASSERT_NE(format, nullptr) << "message " << i << " has no text";
        for (const std::string &part : FixedParts(format))
            EXPECT_NE(Header().find(part), std::string::npos)
                << "include/tagtree.h does not say \"" << part << "\" (from \"" << format << "\")";
    }
}

TEST(Messages, TheHeaderDocumentsEveryReasonForATreeThatCannotBeWritten)
{
    for (int i = 0; i < static_cast<int>(tagtree::write_reason::count); i++) {
        const char *reason = tagtree::reason_text(static_cast<tagtree::write_reason>(i));
        ASSERT_NE(reason, nullptr) << "reason " << i << " has no text";
        EXPECT_NE(Header().find(Flattened(reason)), std::string::npos)
            << "include/tagtree.h does not give the reason \"" << reason << "\"";
    }
}

// The reason for a text too large to hold, which carries its size.
TEST(Messages, TheHeaderDocumentsTheReasonForATextTooLargeToHold)
{
    for (const std::string &part : FixedParts(tagtree::text_too_large_format))
        EXPECT_NE(Header().find(part), std::string::npos)
            << "include/tagtree.h does not say \"" << part << "\"";
}

}  // namespace
