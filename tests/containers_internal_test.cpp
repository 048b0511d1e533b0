// SPDX-License-Identifier: MIT
// The library's own containers: the growable array and the string map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/containers.h"

namespace {

using tagtree::byte_buffer;
using tagtree::growable_array;
using tagtree::string_map;

TEST(GrowableArray, KeepsEveryValueThroughGrowth)
{
    growable_array<size_t> stack;
    EXPECT_TRUE(stack.empty());
    for (size_t i = 0; i < 100000; i++) {
        stack.push_back(i * 3);
        ASSERT_EQ(stack.back(), i * 3);
    }
    ASSERT_EQ(stack.size(), 100000u);
    for (size_t i = 0; i < stack.size(); i++)
        ASSERT_EQ(stack[i], i * 3) << i;
    for (size_t i = 100000; i-- > 0;) {
        ASSERT_EQ(stack.back(), i * 3);
        stack.pop_back();
    }
    EXPECT_TRUE(stack.empty());
    stack.push_back(7);  // reused after emptying
    EXPECT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0], 7u);
}

TEST(GrowableArray, HoldsRecords)
{
    struct record {
        const char *name;
        int depth;
    };
    growable_array<record> records;
    for (int i = 0; i < 50; i++)
        records.push_back({"n", i});
    records.back().depth = -1;
    int sum = 0;
    for (const record &r : records)
        sum += r.depth;
    EXPECT_EQ(sum, 49 * 48 / 2 - 1);
}

TEST(ByteBuffer, AppendsAssignsAndTruncates)
{
    byte_buffer text;
    std::string expected;
    const std::string piece = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 3000; i++) {
        size_t n = static_cast<size_t>(i) % (piece.size() + 1);  // empty appends too
        text.append(piece.data(), piece.data() + n);
        expected.append(piece, 0, n);
        if (i % 7 == 0) {
            text.push_back('\n');
            expected += '\n';
        }
    }
    ASSERT_EQ(std::string(text.data(), text.size()), expected);
    text.truncate(10);
    EXPECT_EQ(std::string(text.data(), text.size()), expected.substr(0, 10));
    text.clear();
    EXPECT_TRUE(text.empty());
    // A single append far beyond the doubled capacity.
    std::string big(1 << 20, 'x');
    text.append(big.data(), big.data() + big.size());
    EXPECT_EQ(std::string(text.data(), text.size()), big);
}

TEST(StringMap, FindsWhatWasInsertedAndOnlyThat)
{
    string_map<int> map;
    EXPECT_EQ(map.find("a"), nullptr);  // an empty map
    // Keys that differ only in length, in their last byte, or by a NUL.
    const std::string keys[] = {"",  "a",         "ab",         "abc",
                                "b", "http://x",  "http://y",   std::string("a\0b", 3),
                                "A", "http://x/", "urn:example"};
    for (size_t i = 0; i < std::size(keys); i++) {
        bool inserted = false;
        EXPECT_EQ(*map.insert(keys[i], static_cast<int>(i), &inserted), static_cast<int>(i));
        EXPECT_TRUE(inserted) << i;
        // Every key so far is found, and none is added twice, in a row of
        // a few keys as in the hashed table that follows.
        for (size_t j = 0; j <= i; j++) {
            ASSERT_NE(map.find(keys[j]), nullptr) << i << " " << j;
            EXPECT_EQ(*map.insert(keys[j], -1, &inserted), static_cast<int>(j));
            EXPECT_FALSE(inserted) << i << " " << j;
        }
        EXPECT_EQ(map.size(), i + 1);
    }
    EXPECT_EQ(map.size(), std::size(keys));
    for (size_t i = 0; i < std::size(keys); i++) {
        int *found = map.find(keys[i]);
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(*found, static_cast<int>(i));
    }
    EXPECT_EQ(map.find("abcd"), nullptr);
    EXPECT_EQ(map.find(std::string_view("a\0", 2)), nullptr);
    // Inserting a key again keeps the first value.
    bool inserted = true;
    EXPECT_EQ(*map.insert("ab", 99, &inserted), 2);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(map.size(), std::size(keys));
}

TEST(StringMap, GrowsAndKeepsBorrowedKeys)
{
    // The keys are views into one buffer, not NUL-terminated, as the
    // library's are (names inside a document or a written start tag).
    std::string all;
    std::vector<std::pair<size_t, size_t>> spans;
    for (int i = 0; i < 20000; i++) {
        std::string key = "ns" + std::to_string(i);
        spans.emplace_back(all.size(), key.size());
        all += key;
    }
    string_map<size_t> map;
    for (size_t i = 0; i < spans.size(); i++)
        map.insert(std::string_view(all).substr(spans[i].first, spans[i].second), i);
    ASSERT_EQ(map.size(), spans.size());
    for (size_t i = 0; i < spans.size(); i++) {
        std::string key = "ns" + std::to_string(i);  // found by equal bytes elsewhere
        size_t *found = map.find(key);
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(*found, i);
    }
    EXPECT_EQ(map.find("ns20000"), nullptr);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find("ns1"), nullptr);
    map.insert("ns1", 5);
    EXPECT_EQ(*map.find("ns1"), 5u);
}

// Keys that all pick one slot under the map's first seed, as a document
// made against a fixed hash would hold: the map takes a fresh seed rather
// than probing ever further, so every insertion stays short.
TEST(StringMap, KeysCraftedToCollideDoNotCrowdOneSlot)
{
    constexpr size_t seed = 12345;
    constexpr size_t count = 600;  // in a table of 2048 slots at the end
    std::vector<std::string> keys;
    for (unsigned i = 0; keys.size() < count; i++) {
        std::string key = "urn:k" + std::to_string(i);
        if ((tagtree::hash_bytes(key, seed) & 2047) == 0)
            keys.push_back(key);
    }
    string_map<size_t> map(seed);
    for (size_t i = 0; i < keys.size(); i++) {
        map.insert(keys[i], i);
        ASSERT_LE(map.longest_probe(), 64u) << "after " << i + 1 << " keys";
    }
    for (size_t i = 0; i < keys.size(); i++) {
        size_t *found = map.find(keys[i]);
        ASSERT_NE(found, nullptr) << keys[i];
        EXPECT_EQ(*found, i);
    }
}

}  // namespace
