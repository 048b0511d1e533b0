// SPDX-License-Identifier: MIT
// The output buffer over several MiB, where its pages are populated ahead
// of the writer a step at a time: appends of every length, through the
// buffer and through a cursor, meet the ends of the steps and the block,
// grown from small or reserved at once, and come out as written.
#include <gtest/gtest.h>

#include <string>

#include "write/output_buffer.h"

namespace {

// Writes the same pieces to the buffer and to a string: short and long
// appends, single bytes, indents, room prepared and committed, and one
// append longer than a populated step.
void WritePieces(tagtree::output_buffer &out, std::string &expected)
{
    const std::string long_piece(1536 * 1024, 'x');
    const size_t lengths[] = {1, 5, 16, 17, 100, 255, 4097, 70000};
    for (size_t round = 0; expected.size() < 6 * 1024 * 1024; ++round) {
        const size_t length = lengths[round % (sizeof lengths / sizeof lengths[0])];
        const std::string piece(length, static_cast<char>('a' + round % 26));
        {
            tagtree::output_cursor cursor(out);
            cursor.append(piece.data(), piece.size());
            cursor.append_char('|');
            cursor.append_indent(round % 40);
            char *room = cursor.prepare(3);
            room[0] = '<';
            room[1] = '/';
            room[2] = '>';
            cursor.commit(3);
        }
        expected += piece + "|\n" + std::string(round % 40, ' ') + "</>";
        out.append_literal("&amp;");
        expected += "&amp;";
        if (round == 97) {
            out.append(long_piece.data(), long_piece.size());
            expected += long_piece;
        }
    }
}

std::string Released(tagtree::output_buffer &out)
{
    char *text = out.release();
    std::string copy(text);
    g_free(text);
    return copy;
}

}  // namespace

TEST(OutputBuffer, LargeTextComesOutAsWritten)
{
    struct Case {
        const char *name;
        size_t initial;
        size_t reserved;
    };
    const Case cases[] = {
        {"grown from small", 16, 0},
        {"reserved short of the text", 4096, 3 * 1024 * 1024},
        {"reserved past the text", 4096, 8 * 1024 * 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tagtree::output_buffer out(c.initial);
        if (c.reserved)
            out.reserve(c.reserved);
        std::string expected;
        WritePieces(out, expected);
        ASSERT_EQ(out.size(), expected.size());
        // Dropping the end and writing again, and a piece put in near the
        // start, keep the rest in place.
        out.truncate(expected.size() / 2);
        expected.resize(expected.size() / 2);
        WritePieces(out, expected);
        out.insert(3, "<?>", 3);
        expected.insert(3, "<?>");
        EXPECT_EQ(out.total(), expected.size());
        const std::string text = Released(out);
        ASSERT_EQ(text.size(), expected.size());
        EXPECT_TRUE(text == expected);
    }
}
