// SPDX-License-Identifier: MIT
// Hostile input: documents an attacker or a broken producer sends (deep,
// wide, huge, amplifying, badly encoded, cut short), each checked for the
// right result, not only for surviving it.
#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/expat_reference.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/tree_check.h"

namespace {

// Sizes are divided by TAGTREE_TEST_SCALE when it is set: the valgrind run
// sets it, so the memory checker sees every case on smaller documents.
size_t scaled(size_t size)
{
    static const size_t scale = [] {
        const char *value = g_getenv("TAGTREE_TEST_SCALE");
        long n = value ? std::atol(value) : 1;
        return n > 1 ? static_cast<size_t>(n) : size_t{1};
    }();
    return std::max<size_t>(size / scale, 2);
}

std::string repeat(const std::string &piece, size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::vector<tagtree_node *> as_vector(GList *list)
{
    std::vector<tagtree_node *> nodes;
    for (GList *l = list; l; l = l->next)
        nodes.push_back(static_cast<tagtree_node *>(l->data));
    return nodes;
}

void collect(tagtree_node *node, gpointer nodes)
{
    static_cast<std::vector<tagtree_node *> *>(nodes)->push_back(node);
}

// The written form of a chain of n elements named d: each start tag on a
// line of its own, indented two spaces per level, the innermost end tag on
// the innermost line, the others on lines of their own, a final line feed.
::testing::AssertionResult IsChainLayout(const char *xml, size_t n)
{
    const char *p = xml;
    auto expect = [&](const std::string &piece) {
        if (std::strncmp(p, piece.c_str(), piece.size()) != 0)
            return false;
        p += piece.size();
        return true;
    };
    for (size_t depth = 0; depth < n; ++depth)
        if (!expect(std::string(depth ? "\n" : "").append(2 * depth, ' ').append("<d>")))
            return ::testing::AssertionFailure()
                   << "start tag at depth " << depth << " wrong at byte " << (p - xml);
    if (!expect("</d>"))
        return ::testing::AssertionFailure() << "innermost end tag wrong";
    for (size_t depth = n - 1; depth-- > 0;)
        if (!expect(std::string("\n").append(2 * depth, ' ').append("</d>")))
            return ::testing::AssertionFailure()
                   << "end tag at depth " << depth << " wrong at byte " << (p - xml);
    if (!expect("\n") || *p)
        return ::testing::AssertionFailure() << "output does not end with one line feed";
    return ::testing::AssertionSuccess();
}

// The file holds exactly the bytes of expected, compared piece by piece.
::testing::AssertionResult FileHolds(const std::string &path, const char *expected)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return ::testing::AssertionFailure() << "cannot open " << path;
    size_t length = std::strlen(expected), offset = 0;
    std::vector<char> chunk(1 << 20);
    size_t got;
    bool same = true;
    while (same && (got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        same = offset + got <= length && std::memcmp(chunk.data(), expected + offset, got) == 0;
        offset += got;
    }
    std::fclose(file);
    if (!same || offset != length)
        return ::testing::AssertionFailure()
               << "file differs from the serialization near byte " << offset << " of " << length;
    return ::testing::AssertionSuccess();
}

}  // namespace

// A million levels: parsing, searching, both walks, unlinking in the middle
// and release work without recursion, on a 64 KiB thread stack.
TEST(Hostile, MillionDeepNesting)
{
    const size_t n = scaled(1000000);
    const std::string xml = repeat("<d>", n) + repeat("</d>", n);
    LogCapture log;
    RunOnStack(64 * 1024, [&] {
        tagtree_node *root = tagtree_parse_string(xml.c_str());
        ASSERT_NE(root, nullptr);

        std::vector<tagtree_node *> chain;
        for (tagtree_node *node = root; node;
             node = node->children ? static_cast<tagtree_node *>(node->children->data) : nullptr) {
            ASSERT_TRUE(!node->children || !node->children->next) << "depth " << chain.size();
            ASSERT_EQ(node->depth, static_cast<int32_t>(chain.size()));
            ASSERT_EQ(node->parent, chain.empty() ? nullptr : chain.back());
            chain.push_back(node);
        }
        ASSERT_EQ(chain.size(), n);
        EXPECT_TRUE(TreeIsConsistent(root));

        GList *found = tagtree_find_tags(root, "d");
        EXPECT_TRUE(as_vector(found) == chain);  // not printed: a million pointers
        g_list_free(found);
        EXPECT_EQ(tagtree_find_tag_with_attribute(root, "d", "missing", nullptr), root);
        EXPECT_EQ(tagtree_find_tag(root, "absent"), nullptr);
        GList *all = tagtree_get_all_tags(root);
        EXPECT_TRUE(as_vector(all) == chain);
        g_list_free(all);
        std::vector<tagtree_node *> visited;
        tagtree_iterate_depth(root, collect, &visited);
        EXPECT_TRUE(visited == chain);
        visited.clear();
        tagtree_iterate_width(root, collect, &visited);
        EXPECT_TRUE(visited == chain);

        tagtree_node *middle = chain[n / 2];
        tagtree_unlink_node(middle);
        EXPECT_EQ(middle->depth, 0);
        EXPECT_EQ(chain.back()->depth, static_cast<int32_t>(n - 1 - n / 2));
        EXPECT_EQ(chain[n / 2 - 1]->children, nullptr);
        EXPECT_TRUE(TreeIsConsistent(middle));
        tagtree_free_tree(middle);
        tagtree_remove_node(chain[1]);
        EXPECT_EQ(root->children, nullptr);
        tagtree_free_tree(root);
    });
    EXPECT_TRUE(log.messages().empty());
}

// The written form of a deep tree grows with the square of its depth
// (ten thousand levels give 200 MB); building and saving it must not use
// the call stack per level, so both run on a 64 KiB thread stack.
TEST(Hostile, DeepTreeWrittenAndSavedOnSmallStack)
{
    const size_t n = scaled(10000);
    ScratchDir dir("tagtree-hostile");
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.file("deep.xml");
    tagtree_node *root = tagtree_parse_string((repeat("<d>", n) + repeat("</d>", n)).c_str());
    ASSERT_NE(root, nullptr);
    char *xml = nullptr;
    LogCapture log;
    RunOnStack(64 * 1024, [&] {
        xml = tagtree_get_xml(root);
        tagtree_save_file(root, path.c_str());
    });
    EXPECT_TRUE(log.messages().empty());
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(IsChainLayout(xml, n));
    EXPECT_TRUE(FileHolds(path, xml));
    g_free(xml);
    tagtree_free_tree(root);
}

// A million children of one root parse in linear time into the lists
// tagtree_add_child builds, and are written one per line.
TEST(Hostile, MillionWideRoot)
{
    const size_t n = scaled(1000000);
    LogCapture log;
    tagtree_node *root = tagtree_parse_string(("<r>" + repeat("<c/>", n) + "</r>").c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(g_list_length(root->children), n);
    EXPECT_TRUE(TreeIsConsistent(root));
    EXPECT_EQ(static_cast<tagtree_node *>(g_list_last(root->children)->data)->parent, root);
    GList *found = tagtree_find_tags(root, "c");
    EXPECT_EQ(g_list_length(found), n);
    EXPECT_EQ(found->data, root->children->data);
    g_list_free(found);
    std::vector<tagtree_node *> visited;
    tagtree_iterate_width(root, collect, &visited);
    EXPECT_EQ(visited.size(), n + 1);

    char *xml = tagtree_get_xml(root);
    EXPECT_EQ(std::string(xml), "<r>" + repeat("\n  <c></c>", n) + "\n</r>\n");
    g_free(xml);
    tagtree_free_tree(root);
}

// A hundred thousand attributes keep their document order and values.
TEST(Hostile, HundredThousandAttributes)
{
    const size_t n = scaled(100000);
    std::string attributes;
    for (size_t i = 0; i < n; ++i)
        attributes += " a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    LogCapture log;
    tagtree_node *root = tagtree_parse_string_no_ns(("<e" + attributes + "/>").c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(log.messages().empty());
    ASSERT_EQ(g_list_length(root->attributes), n);
    size_t i = 0;
    for (GList *a = root->attributes; a; a = a->next, ++i) {
        auto *attr = static_cast<tagtree_attribute *>(a->data);
        ASSERT_EQ(attr->name, std::string("a").append(std::to_string(i)));
        ASSERT_EQ(attr->value, std::string("v").append(std::to_string(i)));
    }
    const std::string last = "a" + std::to_string(n - 1);
    EXPECT_STREQ(tagtree_get_attribute_value(root, last.c_str()),
                 ("v" + std::to_string(n - 1)).c_str());
    char *xml = tagtree_get_xml(root);
    EXPECT_EQ(std::string(xml), "<e" + attributes + "></e>");
    g_free(xml);
    tagtree_free_tree(root);
}

// Namespace declarations by the hundred thousand, nested or side by side,
// each prefix in a namespace of its own: read in linear time, every name in
// its namespace; and many prefixes of one namespace on one attribute name
// clash, as expat's namespace processing says.
TEST(Hostile, HundredThousandNamespaceDeclarations)
{
    const size_t n = scaled(100000);
    std::string nested;
    for (size_t i = 0; i < n; ++i)
        nested += "<p:e xmlns:p='urn:" + std::to_string(i) + "' p:a='" + std::to_string(i) + "'>";
    for (size_t i = 0; i < n; ++i)
        nested += "</p:e>";
    LogCapture log;
    tagtree_node *root = tagtree_parse_string(nested.c_str());
    ASSERT_NE(root, nullptr);
    size_t i = 0;
    for (tagtree_node *node = root; node; ++i) {
        const std::string ns = "urn:" + std::to_string(i);
        ASSERT_STREQ(node->namespace_uri, ns.c_str());
        auto *attr = static_cast<tagtree_attribute *>(node->attributes->data);
        ASSERT_EQ(attr->name, ns + "*a");
        node = node->children ? static_cast<tagtree_node *>(node->children->data) : nullptr;
    }
    EXPECT_EQ(i, n);
    tagtree_free_tree(root);

    std::string wide = "<r";
    for (size_t k = 0; k < n; ++k)
        wide += " xmlns:p" + std::to_string(k) + "='urn:" + std::to_string(k) + "' p" +
                std::to_string(k) + ":a='" + std::to_string(k) + "'";
    root = tagtree_parse_string((wide + "/>").c_str());
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(g_list_length(root->attributes), n);
    auto *last = static_cast<tagtree_attribute *>(g_list_last(root->attributes)->data);
    EXPECT_EQ(last->name, "urn:" + std::to_string(n - 1) + "*a");
    tagtree_free_tree(root);
    EXPECT_TRUE(log.messages().empty());

    std::string clash = "<r";
    for (size_t k = 0; k < n; ++k)
        clash += " xmlns:p" + std::to_string(k) + "='urn:one'";
    clash += " p0:a='1' p" + std::to_string(n - 1) + ":a='2'/>";
    EXPECT_EQ(tagtree_parse_string(clash.c_str()), nullptr);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].text.find(": duplicate attribute"), std::string::npos)
        << log.messages()[0].text;
}

// Ten megabytes of entity and character references in one element: each
// arrives as a piece of its own, so the stored text is every replacement,
// one line feed between; joining them must stay linear.
TEST(Hostile, TenMegabytesOfReferencesInOneElement)
{
    const std::string unit = "&amp;&lt;&#65;&#x42;&gt;";  // pieces & < A B >
    const size_t n = scaled(10 * 1024 * 1024 / unit.size());
    LogCapture log;
    tagtree_node *root = tagtree_parse_string(("<r>" + repeat(unit, n) + "</r>").c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(log.messages().empty());
    std::string expected = repeat("&\n<\nA\nB\n>\n", n);
    expected.pop_back();
    ASSERT_NE(root->text, nullptr);
    EXPECT_EQ(std::strlen(root->text), expected.size());
    EXPECT_TRUE(root->text == expected);
    tagtree_free_tree(root);
}

// A ten-megabyte name, split at its namespace in namespace-aware mode and
// kept whole, prefix included, in plain mode.
TEST(Hostile, TenMegabyteElementName)
{
    const std::string name(scaled(10 * 1024 * 1024), 'n');
    const std::string xml = "<p:" + name + " xmlns:p=\"urn:p\"/>";
    LogCapture log;
    tagtree_node *root = tagtree_parse_string(xml.c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->name == name);
    EXPECT_STREQ(root->namespace_uri, "urn:p");
    char *written = tagtree_get_xml(root);
    EXPECT_TRUE(written == "<" + name + " xmlns=\"urn:p\"></" + name + ">");
    g_free(written);
    tagtree_free_tree(root);
    root = tagtree_parse_string_no_ns(xml.c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->name == "p:" + name);
    EXPECT_EQ(root->namespace_uri, nullptr);
    tagtree_free_tree(root);
    EXPECT_TRUE(log.messages().empty());
}

namespace {

// Ten entities, each referring ten times to the one before: the last
// expands to a billion copies of the first.
std::string laughs_dtd(const char *root)
{
    std::string dtd = std::string("<!DOCTYPE ") + root + " [\n<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i < 10; ++i)
        dtd += "<!ENTITY lol" + std::to_string(i) + " \"" +
               repeat("&lol" + std::to_string(i - 1) + ";", 10) + "\">\n";
    return dtd + "]>\n";
}

struct AmplificationCase {
    const char *what;
    std::string xml;
    const char *root;  // name of the root the partial tree keeps
};

std::vector<AmplificationCase> amplification_cases()
{
    const std::string big(30000, 'a');
    const std::string big_entity = "<!DOCTYPE r [<!ENTITY big \"" + big + "\">";
    return {
        {"billion laughs in content", laughs_dtd("lolz") + "<lolz>&lol9;</lolz>", "lolz"},
        {"billion laughs in an attribute", laughs_dtd("lolz") + "<lolz a=\"&lol9;\"/>", nullptr},
        {"quadratic blowup in content", big_entity + "]><r>" + repeat("&big;", 30000) + "</r>",
         "r"},
        {"quadratic blowup in attribute values",
         big_entity + "]><r>" + repeat("<c a=\"&big;&big;&big;&big;\"/>", 30000) + "</r>", "r"},
        // Defaults are expanded once in the DTD but copied into every element
        // that takes them: 20 KB here would become 1.5 GB of attributes.
        {"entity in a default attribute value",
         laughs_dtd("r").insert(laughs_dtd("r").size() - 3, "<!ATTLIST c v CDATA \"&lol5;\">") +
             "<r>" + repeat("<c/>", 5000) + "</r>",
         "r"},
        {"long literal default attribute value",
         "<!DOCTYPE r [<!ATTLIST c v CDATA \"" + std::string(100000, 'x') + "\">]><r>" +
             repeat("<c/>", 10000) + "</r>",
         "r"},
    };
}

}  // namespace

// Entity amplification ends with the parse warning carrying expat's
// amplification error, and the tree read so far, not with memory exhausted.
TEST(Hostile, EntityAmplificationIsRefused)
{
    const std::string breach = XML_ErrorString(XML_ERROR_AMPLIFICATION_LIMIT_BREACH);
    for (const AmplificationCase &c : amplification_cases()) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        tagtree_node *root = tagtree_parse_string(c.xml.c_str());
        std::vector<std::string> warnings = log.at(G_LOG_LEVEL_WARNING);
        EXPECT_EQ(warnings.size(), 1u);
        for (const std::string &warning : warnings) {
            EXPECT_EQ(warning.rfind("Parse error at line ", 0), 0u) << warning;
            EXPECT_TRUE(g_str_has_suffix(warning.c_str(), (": " + breach).c_str())) << warning;
        }
        EXPECT_STREQ(root ? root->name : nullptr, c.root);
        EXPECT_TRUE(TreeIsConsistent(root));
        tagtree_free_tree(root);
    }
}

namespace {

struct EncodingCase {
    const char *what;
    const char *xml;
    const char *tree;  // DescribeTree of the result
    bool malformed;    // then expat's error (text and place its own) is the warning
};

const EncodingCase encoding_cases[] = {
    {"byte that starts no character", "<r>ok\xff</r>", "r\"ok\"", true},
    {"bad continuation byte", "<r>ok \xc3\x28</r>", "r\"ok\"", true},
    {"overlong slash", "<r>\xc0\xaf</r>", "r", true},
    {"encoded surrogate", "<r>\xed\xa0\x80</r>", "r", true},
    {"beyond U+10FFFF", "<r>\xf4\x90\x80\x80</r>", "r", true},
    {"character cut at the end", "<r>\xe2\x82", "r", true},
    {"invalid byte in an attribute value", "<r a=\"\xfe\"/>", "(null)", true},
    {"invalid byte in a child's name", "<r><n\xe9/></r>", "r", true},
    {"raw control character", "<r>\x01</r>", "r", true},
    {"reference to NUL", "<r>&#0;</r>", "r", true},
    {"reference to a surrogate", "<r>&#xD800;</r>", "r", true},
    {"reference beyond U+10FFFF", "<r>&#x110000;</r>", "r", true},
    {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-unknown\"?><r/>", "(null)", true},
    {"UTF-16 declared in an 8-bit document", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>",
     "(null)", true},
    {"UTF-16 text, cut at its first zero byte", "\xff\xfe<", "(null)", true},
    {"8-bit byte in US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r>caf\xe9</r>",
     "r\"caf\"", true},
    {"ISO-8859-1 converted to UTF-8",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\xe9\">caf\xe9</r>",
     "r[a=\xc3\xa9]\"caf\xc3\xa9\"", false},
    {"UTF-8 with a byte order mark", "\xef\xbb\xbf<r>\xc3\xa9</r>", "r\"\xc3\xa9\"", false},
    {"invalid byte on a later line", "<r>a\n<b>\n\xff</b></r>", "r\"a\"(b)", true},
};

}  // namespace

// Invalid UTF-8 and wrong or unknown encodings: the warning a plain expat
// parse gives, and the tree read up to there.
TEST(Hostile, InvalidEncodings)
{
    for (const EncodingCase &c : encoding_cases) {
        SCOPED_TRACE(c.what);
        for (bool namespaces : {true, false}) {
            LogCapture log;
            tagtree_node *root =
                namespaces ? tagtree_parse_string(c.xml) : tagtree_parse_string_no_ns(c.xml);
            EXPECT_EQ(DescribeTree(root), c.tree);
            EXPECT_TRUE(TreeIsConsistent(root));
            const std::vector<std::string> expected = ExpatErrors(c.xml, namespaces);
            EXPECT_EQ(expected.size(), c.malformed ? 1u : 0u) << testing::PrintToString(expected);
            EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING), expected);
            EXPECT_EQ(log.messages().size(), expected.size());
            tagtree_free_tree(root);
        }
    }
}

namespace {

// Covers declaration, DTD defaults and entities, namespaces, comments,
// processing instructions, CDATA, references and text around children; it
// ends right at the root's end tag, so every shorter prefix is malformed.
const char cut_sample[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE doc [\n"
    "  <!ATTLIST item kind CDATA \"plain\">\n"
    "  <!ENTITY co \"Example &amp; Co\">\n"
    "]>\n"
    "<!-- before -->\n"
    "<doc xmlns=\"urn:doc\" xmlns:x=\"urn:x\" version=\"2\">\n"
    "  <item id=\"1\" x:flag=\"yes\">first line\n    second &co; line</item>\n"
    "  <x:item kind=\"rare\"><![CDATA[a < b ]] c]]>tail<?pi data?>more</x:item>\n"
    "  <!-- inner --><empty/>&#233;t&#xE9; after\n"
    "</doc>";

std::string text_of(const tagtree_node *node)
{
    return node->text ? node->text : "";
}

std::string attributes_of(const tagtree_node *node)
{
    std::string out;
    for (GList *a = node->attributes; a; a = a->next) {
        auto *attr = static_cast<tagtree_attribute *>(a->data);
        out += std::string(attr->name) + "=" + attr->value + ";";
    }
    return out;
}

// The partial tree of a prefix is the start of the full tree: the same
// nodes in depth-walk order, with equal names, namespaces, depths and
// attributes, and a text that is the start of the full one.
::testing::AssertionResult IsStartOf(tagtree_node *partial, tagtree_node *full)
{
    GList *part_list = tagtree_get_all_tags(partial);
    GList *full_list = tagtree_get_all_tags(full);
    std::vector<tagtree_node *> part = as_vector(part_list), whole = as_vector(full_list);
    g_list_free(part_list);
    g_list_free(full_list);
    if (part.size() > whole.size())
        return ::testing::AssertionFailure() << "more nodes than the full tree";
    for (size_t i = 0; i < part.size(); ++i) {
        const tagtree_node *p = part[i], *w = whole[i];
        if (g_strcmp0(p->name, w->name) || g_strcmp0(p->namespace_uri, w->namespace_uri) ||
            p->depth != w->depth || attributes_of(p) != attributes_of(w) ||
            text_of(w).rfind(text_of(p), 0) != 0)
            return ::testing::AssertionFailure()
                   << "node " << i << " differs: " << DescribeTree(partial);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// A document cut at every byte offset gives the warning and a partial tree
// that is consistent, the start of the full tree, and freeable.
TEST(Hostile, DocumentCutAtEveryOffset)
{
    const std::string sample = cut_sample;
    for (bool namespaces : {true, false}) {
        SCOPED_TRACE(namespaces ? "namespace-aware" : "plain");
        auto parse = namespaces ? tagtree_parse_string : tagtree_parse_string_no_ns;
        LogCapture log;
        tagtree_node *full = parse(sample.c_str());
        ASSERT_TRUE(log.messages().empty());
        ASSERT_EQ(g_list_length(full->children), 3u);
        for (size_t cut = 0; cut < sample.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            log.clear();
            tagtree_node *partial = parse(sample.substr(0, cut).c_str());
            std::vector<std::string> warnings = log.at(G_LOG_LEVEL_WARNING);
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(log.messages().size(), 1u);
            EXPECT_EQ(warnings[0].rfind("Parse error at line ", 0), 0u);
            EXPECT_TRUE(TreeIsConsistent(partial));
            EXPECT_TRUE(IsStartOf(partial, full));
            tagtree_free_tree(partial);
        }
        tagtree_free_tree(full);
    }
}

// Where the cut falls decides which text the open elements keep.
TEST(Hostile, CutDocumentKeepsTextOfOpenElements)
{
    struct {
        const char *xml, *tree;
    } cases[] = {
        {"<r>hello wor", "r\"hello wor\""},
        {"<r>one\n  two<c>three", "r\"one\\ntwo\"(c\"three\")"},
        {"<r>a &amp; b<c x=\"1\"", "r\"a\\n&\\nb\""},
        {"<r>x<c/>y<![CDATA[z", "r\"x\\ny\\nz\"(c)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xml);
        LogCapture log;
        tagtree_node *root = tagtree_parse_string(c.xml);
        EXPECT_EQ(DescribeTree(root), c.tree);
        EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING).size(), 1u);
        tagtree_free_tree(root);
    }
}
