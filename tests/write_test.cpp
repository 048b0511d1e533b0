// Serializer: the indented layout, namespace declarations, attribute
// prefixes, escaping, unnamed elements, deep trees and round trips through
// the parser.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/log_capture.h"
#include "support/tree_check.h"

namespace {

// A tree written as data: E{"name", {children}} with optional text,
// namespace and attributes (added in order, so a repeated name replaces).
struct E {
    const char *name;
    std::vector<E> children = {};
    const char *text = nullptr;
    const char *ns = nullptr;
    std::vector<std::pair<const char *, const char *>> attrs = {};
};

tagtree_node *Build(const E &e)
{
    tagtree_node *node = tagtree_create_node();
    tagtree_set_name(node, e.name);
    tagtree_set_text(node, e.text);
    tagtree_set_namespace(node, e.ns);
    for (const auto &[name, value] : e.attrs)
        tagtree_add_attribute(node, name, value);
    for (const E &child : e.children)
        tagtree_add_child(node, Build(child));
    return node;
}

// Follows child indexes from root.
tagtree_node *At(tagtree_node *root, const std::vector<guint> &path)
{
    for (guint i : path)
        root = static_cast<tagtree_node *>(g_list_nth_data(root->children, i));
    return root;
}

std::string Taken(char *text)
{
    EXPECT_NE(text, nullptr);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

std::string Xml(tagtree_node *node) { return Taken(tagtree_get_xml(node)); }
std::string XmlEscapingNewlines(tagtree_node *node)
{
    return Taken(tagtree_get_xml_escape_newline(node));
}

struct LayoutCase {
    const char *label;
    E tree;
    std::vector<guint> written;  // path to the node written, from the root
    const char *expected;
};

const LayoutCase kLayoutCases[] = {
    {"WorkedExample",
     {"r", {{"a", {}, "t"}, {"b", {{"c"}}}}},
     {},
     "<r>\n  <a>t</a>\n  <b>\n    <c></c>\n  </b>\n</r>\n"},
    {"SingleRoot", {"r"}, {}, "<r></r>"},
    {"RootWithTextOnly", {"r", {}, "hello world"}, {}, "<r>hello world</r>"},
    {"TextBeforeChildrenAndNotReindented",
     {"r", {{"c"}}, "one\ntwo"},
     {},
     "<r>one\ntwo\n  <c></c>\n</r>\n"},
    {"RootNamespaceAlwaysDeclared", {"r", {}, nullptr, "u"}, {}, "<r xmlns=\"u\"></r>"},
    {"ChildInParentNamespace",
     {"r", {{"c", {}, nullptr, "u"}}, nullptr, "u"},
     {},
     "<r xmlns=\"u\">\n  <c></c>\n</r>\n"},
    {"ChildInOtherNamespace",
     {"r", {{"c", {}, nullptr, "v"}}, nullptr, "u"},
     {},
     "<r xmlns=\"u\">\n  <c xmlns=\"v\"></c>\n</r>\n"},
    {"ChildWithoutNamespaceUnderOne",
     {"r", {{"c"}}, nullptr, "u"},
     {},
     "<r xmlns=\"u\">\n  <c></c>\n</r>\n"},
    {"ChildWithNamespaceUnderNone",
     {"r", {{"c", {}, nullptr, "u"}}},
     {},
     "<r>\n  <c xmlns=\"u\"></c>\n</r>\n"},
    // The stored parent decides, even when it is not written.
    {"InnerNodeInParentNamespaceWrittenAlone",
     {"r", {{"c", {{"d", {}, nullptr, "u"}}, nullptr, "u"}}, nullptr, "u"},
     {0},
     "\n  <c>\n    <d></d>\n  </c>"},
    // No default namespace may be the XML namespace: its elements keep
    // the xml: prefix, which needs no declaration.
    {"ElementsInXmlNamespacePrefixed",
     {"r", {{"c", {{"d"}}, nullptr, "http://www.w3.org/XML/1998/namespace"}}, nullptr, "u"},
     {},
     "<r xmlns=\"u\">\n  <xml:c>\n    <d></d>\n  </xml:c>\n</r>\n"},
    {"DepthTwoSubtreeWrittenAlone",
     {"r", {{"a", {{"b", {}, "x"}, {"z"}}}}},
     {0, 0},
     "\n    <b>x</b>"},
    {"DeclarationAfterAttributes",
     {"r", {}, nullptr, "u", {{"a", "1"}}},
     {},
     "<r a=\"1\" xmlns=\"u\"></r>"},
    {"AttributesInListOrderReplacedLast",
     {"r", {}, nullptr, nullptr, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"a", "4"}}},
     {},
     "<r b=\"2\" c=\"3\" a=\"4\"></r>"},
    {"MarkupEscapedEverywhere",
     {"r&<", {}, "x<y & 'z' > \"w\"", "u&\"", {{"a<", "\"q\" & 'p'"}}},
     {},
     "<r&amp;&lt; a&lt;=\"&quot;q&quot; &amp; &apos;p&apos;\" xmlns=\"u&amp;&quot;\">"
     "x&lt;y &amp; &apos;z&apos; &gt; &quot;w&quot;</r&amp;&lt;>"},
    {"ControlCharactersEscaped",
     {"r", {}, "\x01\t\x1f\r\x7f\xc2\x80\xc2\x85", nullptr, {{"a", "\x0b"}}},
     {},
     "<r a=\"&#xb;\">&#x1;\t&#x1f;\r&#x7f;&#x80;\xc2\x85</r>"},
    {"LineFeedInAttributeKeptRaw",
     {"r", {}, "t\nu", nullptr, {{"a", "x\ny\n"}}},
     {},
     "<r a=\"x\ny\n\">t\nu</r>"},
    {"NamespacedAttributesGetPrefixes",
     {"r",
      {},
      nullptr,
      nullptr,
      {{"http://www.w3.org/XML/1998/namespace*lang", "en"},
       {"ns0:x", "1"},
       {"u*a", "2"},
       {"v*b", "3"},
       {"u*c", "4"}}},
     {},
     "<r xml:lang=\"en\" ns0:x=\"1\" xmlns:ns1=\"u\" ns1:a=\"2\" xmlns:ns2=\"v\" ns2:b=\"3\" "
     "ns1:c=\"4\"></r>"},
    // Prefixes are per element and skip those other names hold, declared
    // ones included, wherever they stand in the list.
    {"PrefixesPerElementSkippingTakenOnes",
     {"r",
      {{"c", {}, nullptr, nullptr, {{"w*d", "5"}}}},
      nullptr,
      nullptr,
      {{"u*a", "1"}, {"xmlns:ns1", "v"}, {"ns01:y", "2"}, {"v*b", "3"}, {"ns2:z", "4"}}},
     {},
     "<r xmlns:ns0=\"u\" ns0:a=\"1\" xmlns:ns1=\"v\" ns01:y=\"2\" xmlns:ns3=\"v\" ns3:b=\"3\" "
     "ns2:z=\"4\">\n  <c xmlns:ns0=\"w\" ns0:d=\"5\"></c>\n</r>\n"},
    {"NamespaceSplitAtLastStar",
     {"r", {}, nullptr, nullptr, {{"a*b&*c", "1"}, {"*d", "2"}}},
     {},
     "<r xmlns:ns0=\"a*b&amp;\" ns0:c=\"1\" d=\"2\"></r>"},
};

void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.label; }

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, WritesExactBytes)
{
    const LayoutCase &c = GetParam();
    LogCapture log;
    tagtree_node *root = Build(c.tree);
    EXPECT_EQ(Xml(At(root, c.written)), c.expected);
    EXPECT_TRUE(log.messages().empty());
    tagtree_free_tree(root);
}

INSTANTIATE_TEST_SUITE_P(Trees, Layout, ::testing::ValuesIn(kLayoutCases),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(EscapeNewline, OnlyAttributeValuesChange)
{
    tagtree_node *root = Build({"r",
                                {{"c", {}, "t\nu", nullptr, {{"b", "\n"}}}},
                                "x\ny",
                                "u\nv",
                                {{"a", "one\ntwo\n\nthree"}, {"http://p*q", "1\n2"}}});
    EXPECT_EQ(XmlEscapingNewlines(root),
              "<r a=\"one&amp;#10;two&amp;#10;&amp;#10;three\" xmlns:ns0=\"http://p\" "
              "ns0:q=\"1&amp;#10;2\" xmlns=\"u\nv\">x\ny\n  <c b=\"&amp;#10;\">t\nu</c>\n</r>\n");
    EXPECT_EQ(Xml(root),
              "<r a=\"one\ntwo\n\nthree\" xmlns:ns0=\"http://p\" ns0:q=\"1\n2\" "
              "xmlns=\"u\nv\">x\ny\n  <c b=\"\n\">t\nu</c>\n</r>\n");
    tagtree_free_tree(root);
}

// Past a handful of namespaces on one element the prefixes are looked up
// differently; numbering and reuse must not change.
TEST(Write, ManyNamespacesOnOneElement)
{
    tagtree_node *root = tagtree_create_node();
    tagtree_set_name(root, "r");
    tagtree_add_attribute(root, "ns5:z", "taken");
    std::string expected = "<r ns5:z=\"taken\"";
    std::vector<int> prefix_of(40);
    for (int i = 0, next = 0; i < 40; i++, next++) {
        if (next == 5)
            next++;
        prefix_of[i] = next;
        std::string uri = "u" + std::to_string(i);
        tagtree_add_attribute(root, (uri + "*a").c_str(), "1");
        std::string prefix = "ns" + std::to_string(next);
        expected += " xmlns:" + prefix + "=\"" + uri + "\" " + prefix + ":a=\"1\"";
    }
    for (int i = 39; i >= 0; i--) {
        tagtree_add_attribute(root, ("u" + std::to_string(i) + "*b").c_str(), "2");
        expected += " ns" + std::to_string(prefix_of[i]) + ":b=\"2\"";
    }
    expected += "></r>";
    EXPECT_EQ(Xml(root), expected);
    tagtree_free_tree(root);
}

// Each element numbers its prefixes afresh, also after an element with
// thousands of namespaces: nothing of its table carries over.
TEST(Write, PrefixesStartAfreshOnEveryElement)
{
    constexpr int wide = 5000, children = 200, per_child = 17;
    std::string doc = "<r";
    for (int i = 0; i < wide; i++)
        doc += " xmlns:p" + std::to_string(i) + "=\"u" + std::to_string(i) + "\" p" +
               std::to_string(i) + ":a=\"1\"";
    doc += ">";
    std::string expected_child = "\n  <c";
    std::string child = "<c";
    for (int k = 0; k < per_child; k++) {
        std::string uri = "u" + std::to_string(wide - 1 - k);
        child += " xmlns:q" + std::to_string(k) + "=\"" + uri + "\" q" + std::to_string(k) +
                 ":a=\"1\"";
        std::string prefix = "ns" + std::to_string(k);
        expected_child += " xmlns:" + prefix + "=\"" + uri + "\" " + prefix + ":a=\"1\"";
    }
    child += "/>";
    expected_child += "></c>";
    for (int i = 0; i < children; i++)
        doc += child;
    doc += "</r>";

    tagtree_node *root = tagtree_parse_string(doc.c_str());
    ASSERT_NE(root, nullptr);
    std::string xml = Xml(root);
    std::string tail;
    for (int i = 0; i < children; i++)
        tail += expected_child;
    tail += "\n</r>\n";
    ASSERT_GE(xml.size(), tail.size());
    EXPECT_EQ(xml.substr(xml.size() - tail.size()), tail);
    tagtree_free_tree(root);
}

TEST(Write, NullNodeGivesNullSilently)
{
    LogCapture log;
    EXPECT_EQ(tagtree_get_xml(nullptr), nullptr);
    EXPECT_EQ(tagtree_get_xml_escape_newline(nullptr), nullptr);
    EXPECT_TRUE(log.messages().empty());
}

// An unnamed element anywhere in the subtree (null or empty name) gives no
// text at all, never "<(null)>" or a nameless tag, and one warning.
TEST(Write, UnnamedElementGivesNullAndWarning)
{
    tagtree_node *unnamed_root = tagtree_create_node();
    tagtree_node *unnamed_child = Build({"r", {{"a"}, {"b", {{"c"}}}}});
    tagtree_set_name(At(unnamed_child, {1, 0}), nullptr);
    tagtree_node *empty_name = Build({"r", {{""}}});
    for (tagtree_node *root : {unnamed_root, unnamed_child, empty_name}) {
        for (auto get : {tagtree_get_xml, tagtree_get_xml_escape_newline}) {
            LogCapture log;
            EXPECT_EQ(get(root), nullptr);
            EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING),
                      std::vector<std::string>{"Cannot write XML: an element has no name"});
            EXPECT_EQ(log.messages().size(), 1u);
        }
        tagtree_free_tree(root);
    }
}

// The output grows with the square of the depth, so the deep case is a
// 10,000 chain; it must not need a call stack that follows the depth.
TEST(Write, DeepChainOnSmallStack)
{
    constexpr int kDepth = 10000;
    tagtree_node *root = BuildChain(kDepth);
    char *xml = nullptr;
    RunOnStack(64 * 1024, [&] { xml = tagtree_get_xml(root); });
    ASSERT_NE(xml, nullptr);

    // Walk the expected layout over the output without building a copy.
    const char *p = xml;
    auto expect = [&p](const char *piece, size_t spaces) {
        if (spaces) {
            if (*p != '\n')
                return false;
            p++;
            for (size_t i = 0; i < spaces; i++)
                if (*p++ != ' ')
                    return false;
        }
        size_t n = strlen(piece);
        if (strncmp(p, piece, n) != 0)
            return false;
        p += n;
        return true;
    };
    bool ok = expect("<n>", 0);
    for (int d = 1; ok && d < kDepth; d++)
        ok = expect("<n>", 2 * d);
    ok = ok && expect("</n>", 0);
    for (int d = kDepth - 2; ok && d >= 1; d--)
        ok = expect("</n>", 2 * d);
    ok = ok && expect("\n</n>\n", 0) && *p == '\0';
    EXPECT_TRUE(ok) << "layout breaks at offset " << (p - xml);
    g_free(xml);
    tagtree_free_tree(root);
}

// Round trips: parse, write, parse the output, write again. From the second
// writing on the bytes stay the same, and re-reading never warns.
struct RoundTripCase {
    const char *label;
    const char *xml;
};

const RoundTripCase kRoundTripCases[] = {
    {"Nested", "<r><a>t</a><b><c/></b><d>x<e/>y</d></r>"},
    {"TextOverLinesAndEntities",
     "<r>\n  first line\n  second &amp; third &lt;x&gt; &quot;q&quot; &apos;a&apos;\n"
     "  <c>  inner  </c>\n  tail\n</r>"},
    {"AttributesWithAwkwardValues",
     "<r a='it&apos;s' b=\"&quot;&amp;&lt;&gt;\" c=\"x&#10;y&#9;z&#13;\" d=\"\"><e f=\"1\"/></r>"},
    {"CdataCommentsAndPi",
     "<?xml version=\"1.0\"?><!-- c --><r><![CDATA[a<b]]]]><![CDATA[>c]]><?pi x?>d</r>"},
    {"DtdDefaultsAndEntities",
     "<!DOCTYPE r [<!ATTLIST r v CDATA 'dflt'><!ENTITY e 'ent&amp;ity'>]><r>&e; and &e;</r>"},
    {"NonAsciiAndC1", "<r a=\"\xc3\xa9\xc2\x85\">\xe2\x82\xac \xc2\x80 \xc2\x9f</r>"},
    {"Namespaces",
     "<p:r xmlns:p=\"urn:p\" xmlns=\"urn:d\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
     "xml:lang=\"en\" p:a=\"1\" b=\"2\">"
     "<c xlink:href=\"#x\" xlink:type=\"simple\" p:q=\"3\"><p:d xml:space=\"preserve\"/></c>"
     "<e xmlns=\"urn:e\" xmlns:ns0=\"urn:z\" ns0:z=\"4\"/><f xmlns=\"\"/></p:r>"},
    {"XmlNamespaceElements",
     "<xml:r><xml:c xml:lang=\"en\"><d/></xml:c><e xmlns=\"urn:e\"><xml:f/></e></xml:r>"},
    {"PrefixedNames",
     "<a:r xmlns:a=\"urn:a\" xmlns:ns0=\"urn:n\"><a:c ns0:x=\"1\" a:y=\"2\"/></a:r>"},
};

void PrintTo(const RoundTripCase &c, std::ostream *os) { *os << c.label; }

class RoundTrip : public ::testing::TestWithParam<std::tuple<RoundTripCase, bool>> {};

TEST_P(RoundTrip, StableFromSecondWriting)
{
    const auto &[c, namespaces] = GetParam();
    auto parse = namespaces ? tagtree_parse_string : tagtree_parse_string_no_ns;
    LogCapture log;
    tagtree_node *tree = parse(c.xml);
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(log.messages().empty()) << log.messages()[0].text;
    std::string first = Xml(tree);
    const std::string first_tree = DescribeTree(tree);
    tagtree_free_tree(tree);

    std::vector<std::string> writings{first};
    for (int round = 0; round < 2; round++) {
        tree = parse(writings.back().c_str());
        ASSERT_NE(tree, nullptr) << writings.back();
        EXPECT_TRUE(log.messages().empty()) << writings.back();
        writings.push_back(Xml(tree));
        tagtree_free_tree(tree);
    }
    EXPECT_EQ(writings[1], writings[2]) << "first writing:\n" << first;
}

INSTANTIATE_TEST_SUITE_P(Documents, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kRoundTripCases),
                                            ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) ? "Namespaces" : "Plain");
                         });

// Read back namespace-aware, the prefixed output gives the very names and
// values it was written from.
TEST(RoundTrip, NamespacedAttributesReadBackTheSame)
{
    const char *xml =
        "<r xmlns:x=\"urn:x\" xmlns:y=\"urn:y\" xmlns:ns0=\"urn:0\" xml:lang=\"de\" x:a=\"1\" "
        "y:b=\"2\" ns0:c=\"3\" x:d=\"4\" e=\"5\"><x:k x:a=\"6\" y:a=\"7\"/></r>";
    tagtree_node *tree = tagtree_parse_string(xml);
    ASSERT_NE(tree, nullptr);
    const std::string expected = DescribeTree(tree);
    EXPECT_EQ(expected,
              "r[http://www.w3.org/XML/1998/namespace*lang=de urn:x*a=1 urn:y*b=2 urn:0*c=3 "
              "urn:x*d=4 e=5](k{urn:x}[urn:x*a=6 urn:y*a=7])");
    std::string written = Xml(tree);
    tagtree_free_tree(tree);
    EXPECT_EQ(written,
              "<r xml:lang=\"de\" xmlns:ns0=\"urn:x\" ns0:a=\"1\" xmlns:ns1=\"urn:y\" ns1:b=\"2\" "
              "xmlns:ns2=\"urn:0\" ns2:c=\"3\" ns0:d=\"4\" e=\"5\">\n"
              "  <k xmlns:ns0=\"urn:x\" ns0:a=\"6\" xmlns:ns1=\"urn:y\" ns1:a=\"7\" "
              "xmlns=\"urn:x\"></k>\n</r>\n");
    tree = tagtree_parse_string(written.c_str());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(DescribeTree(tree), expected);
    tagtree_free_tree(tree);
}

}  // namespace
