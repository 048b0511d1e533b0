// SPDX-License-Identifier: MIT
// The serializer's name check against expat itself: every character of the
// Basic Multilingual Plane and a sample beyond it, as the first character
// of an element name and after one, in a UTF-8 document without namespace
// processing.
#include <expat.h>
#include <gtest/gtest.h>

#include <string>

#include "write/xml_check.h"

namespace {

std::string Utf8(gunichar c)
{
    char bytes[8];
    return std::string(bytes, static_cast<size_t>(g_unichar_to_utf8(c, bytes)));
}

TEST(NameChars, AgreeWithExpat)
{
    XML_Parser parser = XML_ParserCreate("UTF-8");
    ASSERT_NE(parser, nullptr);
    auto expat_accepts = [&](const std::string &name) {
        XML_ParserReset(parser, "UTF-8");
        const std::string doc = std::string("<").append(name).append("/>");
        return XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    };
    int mismatches = 0;
    for (gunichar c = 1; c < 0x10000 + 0x400; c++) {
        if ((c >= 0xd800 && c <= 0xdfff) || c == '/' || c == '>' || g_ascii_isspace(c))
            continue;  // no character, or a byte that ends the name in the test document
        for (const std::string &name : {Utf8(c), std::string("a").append(Utf8(c))}) {
            if (tagtree::is_xml_name(name.c_str()) != expat_accepts(name) && ++mismatches <= 10)
                ADD_FAILURE() << "U+" << std::hex << c
                              << (name.size() > 1 && name[0] == 'a' ? " after a" : " first");
        }
    }
    EXPECT_EQ(mismatches, 0);
    XML_ParserFree(parser);
}

}  // namespace
