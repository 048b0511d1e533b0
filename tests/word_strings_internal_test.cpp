// SPDX-License-Identifier: MIT
// The word-at-a-time string routines agree with a byte-by-byte reading, in
// the machine's byte order (the big-endian branches run on s390x).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/word_strings.h"

namespace {

namespace ws = tagtree::word_strings;

// Two pages, so that strings may end anywhere around a page bound: the
// routines' reads past a string's end stay within these.
alignas(4096) char pages[2 * 4096 + 64];

// Where strings go: at each offset within a word, and just before the bound
// between the pages, where whole-word reads must stop.
std::vector<size_t> places()
{
    std::vector<size_t> at;
    for (size_t offset = 0; offset < 2 * ws::word_size; ++offset) {
        at.push_back(offset);
        at.push_back(4096 - 2 * ws::word_size + offset);
    }
    return at;
}

TEST(WordStrings, ZeroBytesAreFoundInMemoryOrder)
{
    for (size_t zero = 0; zero < ws::word_size; ++zero) {
        char bytes[ws::word_size];
        std::memset(bytes, 'a', sizeof bytes);
        bytes[zero] = '\0';
        // A later zero byte, and bytes with the high bit set, change nothing.
        if (zero + 2 < ws::word_size)
            bytes[zero + 2] = '\0';
        if (zero > 0)
            bytes[zero - 1] = '\x80';
        const ws::word zeros = ws::zero_bytes(ws::load(bytes));
        ASSERT_NE(zeros, 0u);
        EXPECT_EQ(ws::before_zero(zeros), zero);
    }
    char none[ws::word_size];
    std::memset(none, '\xff', sizeof none);
    EXPECT_EQ(ws::zero_bytes(ws::load(none)), 0u);
    for (size_t n = 1; n <= ws::word_size; ++n) {
        char bytes[ws::word_size];
        const ws::word mask = ws::first_bytes(n);
        std::memcpy(bytes, &mask, sizeof bytes);
        for (size_t i = 0; i < ws::word_size; ++i)
            EXPECT_EQ(bytes[i], i < n ? '\xff' : '\0') << n << " bytes, byte " << i;
    }
}

TEST(WordStrings, CopyAndCompareAgreeWithBytes)
{
    for (size_t at : places()) {
        for (size_t len = 0; len < 3 * ws::word_size + 2; ++len) {
            SCOPED_TRACE(std::to_string(len) + " bytes at " + std::to_string(at));
            std::memset(pages, 'x', sizeof pages);
            std::string s;
            for (size_t i = 0; i < len; ++i)
                s += static_cast<char>('a' + i % 26);
            const char *name = pages + at;
            // The stored bytes, with the NUL the library keeps after them.
            alignas(16) char stored[64];
            std::memset(stored, 'y', sizeof stored);
            std::memcpy(stored, s.c_str(), len + 1);
            auto same_as = [&](const std::string &text) {
                std::memset(pages, 'x', sizeof pages);
                std::memcpy(pages + at, text.c_str(), text.size() + 1);
                return ws::same_name(stored, len, name);
            };
            EXPECT_TRUE(same_as(s));
            EXPECT_FALSE(same_as(s + "z"));
            if (len > 0) {
                std::string other = s;
                other[len - 1] ^= 1;
                EXPECT_FALSE(same_as(other));
                EXPECT_FALSE(same_as(s.substr(0, len - 1)));
            }
            // The bytes around the string, NULs among them, are not copied.
            for (const char around : {'x', '\0'}) {
                std::memset(pages, around, sizeof pages);
                std::memcpy(pages + at, s.c_str(), len + 1);

                char out[64];
                std::memset(out, '#', sizeof out);
                EXPECT_EQ(ws::copy(out, out + sizeof out, name), out + len + 1);
                EXPECT_EQ(std::string(out), s);
                // Exactly the room needed, and one byte less.
                std::memset(out, '#', sizeof out);
                EXPECT_EQ(ws::copy(out, out + len + 1, name), out + len + 1);
                EXPECT_EQ(std::string(out, len + 1), std::string(s.c_str(), len + 1));
                EXPECT_EQ(out[len + 1], '#') << "written past the end";
                EXPECT_EQ(ws::copy(out, out + len, name), nullptr);
                // With a word's room at least, as a record's check leaves it.
                const size_t room = std::max(len + 1, ws::word_size);
                std::memset(out, '#', sizeof out);
                EXPECT_EQ(ws::copy_into_word(out, out + room, name), out + len + 1);
                EXPECT_EQ(std::string(out), s);
                if (len + 1 > ws::word_size) {
                    EXPECT_EQ(ws::copy_into_word(out, out + len, name), nullptr);
                }
            }
        }
    }
}

}  // namespace
