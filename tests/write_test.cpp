// SPDX-License-Identifier: MIT
// Serializer: the indented layout, namespace declarations, attribute
// prefixes, escaping, unnamed elements, deep trees and round trips through
// the parser.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/independent_reader.h"
#include "support/log_capture.h"
#include "support/tree_build.h"
#include "support/tree_check.h"
#include "support/tree_invariants.h"

namespace {

using E = ElementShape;

// Follows child indexes from root.
tagtree_node *At(tagtree_node *root, const std::vector<guint> &path)
{
    for (guint i : path)
        root = static_cast<tagtree_node *>(g_list_nth_data(root->children, i));
    return root;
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
    // Names cannot hold markup: an XML name has none.
    {"MarkupEscapedEverywhere",
     {"r", {}, "x<y & 'z' > \"w\"", "u&\"", {{"a", "\"q\" & 'p'"}}},
     {},
     "<r a=\"&quot;q&quot; &amp; &apos;p&apos;\" xmlns=\"u&amp;&quot;\">"
     "x&lt;y &amp; &apos;z&apos; &gt; &quot;w&quot;</r>"},
    // The controls that XML 1.0 allows; the others make the tree unwritable.
    {"ControlCharactersEscaped",
     {"r", {}, "\t\r\x7f\xc2\x80\xc2\x85\xc2\x9f", nullptr, {{"a", "\x7f\t"}}},
     {},
     "<r a=\"&#x7f;\t\">\t\r&#x7f;&#x80;\xc2\x85&#x9f;</r>"},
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
     "<r xml:lang=\"en\" ns0:x=\"1\" ns1:a=\"2\" ns2:b=\"3\" ns1:c=\"4\" xmlns:ns1=\"u\" "
     "xmlns:ns2=\"v\"></r>"},
    // Prefixes are numbered over the whole subtree and declared once, on
    // its root; they skip those other names hold, declared ones included,
    // wherever they stand.
    {"PrefixesPerSubtreeSkippingTakenOnes",
     {"r",
      {{"c", {}, nullptr, nullptr, {{"w*d", "5"}}}},
      nullptr,
      nullptr,
      {{"u*a", "1"}, {"xmlns:ns1", "v"}, {"ns01:y", "2"}, {"v*b", "3"}, {"ns2:z", "4"}}},
     {},
     "<r ns0:a=\"1\" xmlns:ns1=\"v\" ns01:y=\"2\" ns3:b=\"3\" ns2:z=\"4\" xmlns:ns0=\"u\" "
     "xmlns:ns3=\"v\" xmlns:ns4=\"w\">\n  <c ns4:d=\"5\"></c>\n</r>\n"},
    {"NamespaceSplitAtLastStar",
     {"r", {}, nullptr, nullptr, {{"a*b&*c", "1"}, {"*d", "2"}}},
     {},
     "<r ns0:c=\"1\" d=\"2\" xmlns:ns0=\"a*b&amp;\"></r>"},
    // The node written is the root of the declarations, not the stored one.
    {"DeclarationsOnTheNodeWritten",
     {"r",
      {{"c", {{"d", {}, nullptr, nullptr, {{"u*a", "1"}}}}, nullptr, nullptr, {{"u*b", "2"}}}}},
     {0},
     "\n  <c ns0:b=\"2\" xmlns:ns0=\"u\">\n    <d ns0:a=\"1\"></d>\n  </c>"},
    // A literal nsN prefix met after N was given (an attribute's, an
    // element's) makes the subtree written again with N skipped, so that
    // the literal name is not bound to the generated declaration.
    {"LiteralPrefixBelowGivenOne",
     {"r",
      {{"c", {{"ns1:e"}}, nullptr, nullptr, {{"ns0:x", "2"}, {"v*y", "3"}}}},
      nullptr,
      nullptr,
      {{"u*a", "1"}}},
     {},
     "<r ns2:a=\"1\" xmlns:ns2=\"u\" xmlns:ns3=\"v\">\n  <c ns0:x=\"2\" ns3:y=\"3\">\n"
     "    <ns1:e></ns1:e>\n  </c>\n</r>\n"},
};

void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.label;
}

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
              "<r a=\"one&amp;#10;two&amp;#10;&amp;#10;three\" ns0:q=\"1&amp;#10;2\" "
              "xmlns=\"u\nv\" xmlns:ns0=\"http://p\">x\ny\n  <c b=\"&amp;#10;\">t\nu</c>\n</r>\n");
    EXPECT_EQ(Xml(root), "<r a=\"one\ntwo\n\nthree\" ns0:q=\"1\n2\" xmlns=\"u\nv\" "
                         "xmlns:ns0=\"http://p\">x\ny\n  <c b=\"\n\">t\nu</c>\n</r>\n");
    tagtree_free_tree(root);
}

// Past a handful of namespaces the prefixes' table grows; numbering and
// reuse must not change.
TEST(Write, ManyNamespacesOnOneElement)
{
    tagtree_node *root = tagtree_create_node();
    tagtree_set_name(root, "r");
    tagtree_add_attribute(root, "ns5:z", "taken");
    std::string expected = "<r ns5:z=\"taken\"";
    std::string declarations;
    std::vector<int> prefix_of(40);
    for (int i = 0, next = 0; i < 40; i++, next++) {
        if (next == 5)
            next++;
        prefix_of[i] = next;
        std::string uri = std::string("u").append(std::to_string(i));
        tagtree_add_attribute(root, (uri + "*a").c_str(), "1");
        std::string prefix = "ns" + std::to_string(next);
        expected += " " + prefix + ":a=\"1\"";
        declarations += " xmlns:" + prefix + "=\"" + uri + "\"";
    }
    for (int i = 39; i >= 0; i--) {
        std::string name = std::string("u").append(std::to_string(i)).append("*b");
        tagtree_add_attribute(root, name.c_str(), "2");
        expected.append(" ns").append(std::to_string(prefix_of[i])).append(":b=\"2\"");
    }
    expected += declarations + "></r>";
    EXPECT_EQ(Xml(root), expected);
    tagtree_free_tree(root);
}

// The root's prefixes serve the whole subtree, also when it has thousands
// of namespaces: the children declare none of their own.
TEST(Write, ChildrenReuseTheRootsPrefixes)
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
        std::string uri = std::string("u").append(std::to_string(wide - 1 - k));
        child +=
            " xmlns:q" + std::to_string(k) + "=\"" + uri + "\" q" + std::to_string(k) + ":a=\"1\"";
        expected_child += " ns" + std::to_string(wide - 1 - k) + ":a=\"1\"";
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

// A tree that cannot be written as well-formed XML gives null and one
// warning naming the reason and the element, from both entry points.
struct UnwritableCase {
    const char *label;
    E tree;
    const char *reason;
};

const UnwritableCase kUnwritableCases[] = {
    {"SpaceInElementName", {"a b"}, "element <a b>: the element name is not an XML name"},
    {"DigitStartsElementName",
     {"r", {{"1x"}}},
     "element <1x>: the element name is not an XML name"},
    // Taken from a single-byte encoding, refused in UTF-8.
    {"MicroSignElementName",
     {"\xc2\xb5"},
     "element <\xc2\xb5>: the element name is not an XML name"},
    {"SupplementaryCharInName",
     {"a\xf0\x90\x80\x80"},
     "element <a\xf0\x90\x80\x80>: the element name is not an XML name"},
    {"NameNotUtf8", {"caf\xe9"}, "element <caf\xef\xbf\xbd>: the element name is not an XML name"},
    {"SpaceInAttributeName",
     {"r", {}, nullptr, nullptr, {{"a b", "1"}}},
     "element <r>: an attribute name is not an XML name: \"a b\""},
    {"EmptyAttributeName",
     {"r", {}, nullptr, nullptr, {{"", "1"}}},
     "element <r>: an attribute name is not an XML name: \"\""},
    {"DigitStartsAttributeName",
     {"r", {}, nullptr, nullptr, {{"1x", "1"}}},
     "element <r>: an attribute name is not an XML name: \"1x\""},
    {"ColonInNamespacedLocalName",
     {"r", {}, nullptr, nullptr, {{"urn:x*a:b", "1"}}},
     "element <r>: the local part of a namespaced attribute name is not an XML name: "
     "\"urn:x*a:b\""},
    {"Latin1Text", {"r", {{"c", {}, "caf\xe9"}}}, "element <c>: the text is not UTF-8"},
    {"OverlongText", {"r", {}, "\xc0\xaf"}, "element <r>: the text is not UTF-8"},
    {"SurrogateText", {"r", {}, "\xed\xa0\x80"}, "element <r>: the text is not UTF-8"},
    {"CutSequenceText", {"r", {}, "abc\xe2\x82"}, "element <r>: the text is not UTF-8"},
    {"ControlInText",
     {"r", {}, "a\x01b"},
     "element <r>: the text holds a character that XML does not allow"},
    {"ControlInLongText",
     {"r", {}, "0123456789abcdef0123456789abcdef\x1f"},
     "element <r>: the text holds a character that XML does not allow"},
    {"NoncharacterInText",
     {"r", {}, "\xef\xbf\xbe"},
     "element <r>: the text holds a character that XML does not allow"},
    {"Latin1Value",
     {"r", {}, nullptr, nullptr, {{"a", "\xe9"}}},
     "element <r>: an attribute value is not UTF-8: \"a\""},
    {"ControlInValue",
     {"r", {}, nullptr, nullptr, {{"a", "\x0b"}}},
     "element <r>: an attribute value holds a character that XML does not allow: \"a\""},
    {"NamespaceNotUtf8",
     {"r", {}, nullptr, "urn:\xe9"},
     "element <r>: the namespace name is not UTF-8"},
    // The element's namespace is written after its attributes, and its
    // fault is still the one named; so is an inherited one.
    {"NamespaceBeforeAttribute",
     {"r", {}, nullptr, "urn:\x01", {{"a b", "\xe9"}}},
     "element <r>: the namespace name holds a character that XML does not allow"},
    {"InheritedNamespace",
     {"r", {{"c", {}, nullptr, "urn:\xe9"}}, nullptr, "urn:\xe9"},
     "element <r>: the namespace name is not UTF-8"},
    {"AttributeNamespaceNotUtf8",
     {"r", {}, nullptr, nullptr, {{"urn:\xe9*a", "1"}}},
     "element <r>: the namespace name of an attribute is not UTF-8: \"urn:\xef\xbf\xbd*a\""},
    // Written names that meet: the element's declaration and a stored
    // xmlns, a name without namespace and a plain one, the XML namespace's
    // prefix and a plain name using it.
    {"XmlnsBesideDeclaration",
     {"r", {}, nullptr, "urn:r", {{"xmlns", "urn:y"}}},
     "element <r>: two attributes would be written under one name: \"xmlns\""},
    {"EmptyNamespaceBesidePlain",
     {"r", {}, nullptr, nullptr, {{"a", "1"}, {"*a", "2"}}},
     "element <r>: two attributes would be written under one name: \"a\""},
    {"XmlPrefixBesidePlain",
     {"r",
      {},
      nullptr,
      nullptr,
      {{"xml:lang", "de"}, {"http://www.w3.org/XML/1998/namespace*lang", "en"}}},
     "element <r>: two attributes would be written under one name: \"xml:lang\""},
    // No prefix and no default may be bound to the namespace of the
    // declarations: every namespace-aware reader refuses the document.
    {"AttributeInXmlnsNamespace",
     {"r", {{"c", {}, nullptr, nullptr, {{"http://www.w3.org/2000/xmlns/*q", "v"}}}}},
     "element <c>: an attribute is in the namespace reserved for namespace declarations: "
     "\"http://www.w3.org/2000/xmlns/*q\""},
    {"ElementInXmlnsNamespace",
     {"r", {{"c", {}, nullptr, "http://www.w3.org/2000/xmlns/"}}},
     "element <c>: the element is in the namespace reserved for namespace declarations"},
    // A stored xmlns where the writer declares nothing would move the
    // element into another namespace: one inherited from the parent, and
    // the parent's that an element without one takes.
    {"XmlnsMovesInheritingElement",
     {"r", {{"c", {}, nullptr, "urn:a", {{"xmlns", "urn:b"}}}}, nullptr, "urn:a"},
     "element <c>: an attribute would declare another default namespace than the element's: "
     "\"xmlns\""},
    {"XmlnsMovesElementWithoutNamespace",
     {"r", {{"c", {}, nullptr, nullptr, {{"xmlns", "urn:b"}}}}, nullptr, "urn:a"},
     "element <c>: an attribute would declare another default namespace than the element's: "
     "\"xmlns\""},
};

void PrintTo(const UnwritableCase &c, std::ostream *os)
{
    *os << c.label;
}

class Unwritable : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(Unwritable, GivesNullAndWarning)
{
    const UnwritableCase &c = GetParam();
    tagtree_node *root = Build(c.tree);
    for (auto get : {tagtree_get_xml, tagtree_get_xml_escape_newline}) {
        LogCapture log;
        EXPECT_EQ(get(root), nullptr);
        EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING),
                  std::vector<std::string>{std::string("Cannot write XML: ") + c.reason});
        EXPECT_EQ(log.messages().size(), 1u);
    }
    tagtree_free_tree(root);
}

INSTANTIATE_TEST_SUITE_P(Trees, Unwritable, ::testing::ValuesIn(kUnwritableCases),
                         [](const auto &info) { return std::string(info.param.label); });

// A stored xmlns that declares the namespace the element is written in
// anyway is written as it is; so is one in a tree without namespaces,
// which a plain parse holds.
TEST(Write, XmlnsThatKeepsTheNamespaceIsWritten)
{
    const struct {
        ElementShape tree;
        const char *xml;
    } cases[] = {
        {{"r", {{"c", {}, nullptr, "urn:a", {{"xmlns", "urn:a"}}}}, nullptr, "urn:a"},
         "<r xmlns=\"urn:a\">\n  <c xmlns=\"urn:a\"></c>\n</r>\n"},
        {{"r", {{"c", {}, nullptr, nullptr, {{"xmlns", "urn:a"}}}}, nullptr, "urn:a"},
         "<r xmlns=\"urn:a\">\n  <c xmlns=\"urn:a\"></c>\n</r>\n"},
        {{"r", {{"c", {}, nullptr, nullptr, {{"xmlns", ""}}}}, nullptr, "urn:a"},
         "<r xmlns=\"urn:a\">\n  <c xmlns=\"\"></c>\n</r>\n"},
        {{"r",
          {{"c", {}, nullptr, nullptr, {{"xmlns", "urn:b"}}}},
          nullptr,
          nullptr,
          {{"xmlns", "urn:a"}}},
         "<r xmlns=\"urn:a\">\n  <c xmlns=\"urn:b\"></c>\n</r>\n"},
    };
    for (const auto &c : cases) {
        tagtree_node *root = Build(c.tree);
        LogCapture log;
        EXPECT_EQ(Xml(root), c.xml);
        EXPECT_TRUE(log.messages().empty());
        tagtree_free_tree(root);
    }
    // The plain parse keeps the declarations as attributes, written back.
    const char *plain = "<r xmlns=\"urn:a\">\n  <c xmlns=\"urn:b\"></c>\n</r>\n";
    tagtree_node *root = tagtree_parse_string_no_ns(plain);
    EXPECT_EQ(Xml(root), plain);
    tagtree_free_tree(root);
}

// The root of a subtree inherits its namespace from a parent that is not
// written: checked all the same.
TEST(Write, SubtreeRootWithInheritedNamespaceChecked)
{
    tagtree_node *root = Build({"r", {{"c", {}, nullptr, "urn:\xe9"}}, nullptr, "urn:\xe9"});
    LogCapture log;
    EXPECT_EQ(tagtree_get_xml(At(root, {0})), nullptr);
    EXPECT_EQ(
        log.at(G_LOG_LEVEL_WARNING),
        std::vector<std::string>{"Cannot write XML: element <c>: the namespace name is not UTF-8"});
    tagtree_free_tree(root);
}

// Text of random characters, some broken on purpose, over more than one
// block of the checker's sixteen-byte steps: written exactly when it is
// UTF-8 of XML characters, as GLib and a look at the code points decide.
TEST(Write, TextCheckedLikeAReference)
{
    std::mt19937 random(7);
    const std::vector<std::string> pieces = {
        "a", "bc d", "\t", "\n", "\r", "\x7f", "\xc2\x80", "\xc3\xa9", "\xdf\xbf", "\xe0\xa0\x80",
        "\xe2\x82\xac", "\xed\x9f\xbf", "\xee\x80\x80", "\xef\xbf\xbd", "\xf0\x90\x80\x80",
        "\xf3\xbf\xbf\xbf", "\xf4\x8f\xbf\xbf", "0123456789abcdef",
        // never valid
        "\x01", "\x1f", "\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xc3", "\xe0\x9f\xbf",
        "\xed\xa0\x80", "\xef\xbf\xbe", "\xef\xbf\xbf", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80",
        "\xf5\x80\x80\x80", "\xe2\x82", "\xff"};
    auto allowed = [](const std::string &text) {
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
            return false;
        for (const char *p = text.c_str(); *p; p = g_utf8_next_char(p)) {
            gunichar c = g_utf8_get_char(p);
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xfffe || c == 0xffff)
                return false;
        }
        return true;
    };
    tagtree_node *root = Build({"r"});
    int refused = 0;
    for (int round = 0; round < 3000; round++) {
        std::string text;
        const size_t count = random() % 24;
        for (size_t i = 0; i < count; i++) {
            // Mostly valid pieces, so that a broken one stands anywhere.
            size_t k = random() % (random() % 8 == 0 ? pieces.size() : 18);
            text += pieces[k];
        }
        tagtree_set_text(root, text.c_str());
        LogCapture log;
        char *xml = tagtree_get_xml(root);
        const bool expected = allowed(text);
        EXPECT_EQ(xml != nullptr, expected) << testing::PrintToString(text);
        refused += xml == nullptr;
        g_free(xml);
    }
    EXPECT_GT(refused, 100);
    EXPECT_LT(refused, 2900);
    tagtree_free_tree(root);
}

// Near misses of the cases above are written, and read back plain and
// namespace-aware without a warning.
TEST(Write, NearMissesAreWritten)
{
    const E trees[] = {
        {"a:b",
         {{"_x"}, {"x-1.2"}, {"\xc3\xa9t\xc3\xa9\xc2\xb7"}},
         nullptr,
         nullptr,
         {{"xmlns:a", "urn:a"}, {"a:c", "1"}}},
        {"r",
         {},
         "\xf0\x90\x80\x80 \xef\xbf\xbd \xef\xbf\xbd\x7f\xc2\x80\t\r\n",
         nullptr,
         {{"xmlns", "urn:d"}, {"v", "\xe2\x82\xac\xf4\x8f\xbf\xbf"}}},
        // ns0 is taken by a stored declaration: the generated prefix is ns1.
        {"r", {}, nullptr, "urn:r", {{"xmlns:ns0", "urn:z"}, {"urn:q*a", "1"}, {"*b", "2"}}},
        {"r",
         {{"c", {}, nullptr, "urn:r", {{"a", "1"}}}},
         nullptr,
         "urn:r",
         {{"a", "1"}, {"http://www.w3.org/XML/1998/namespace*lang", "en"}}},
    };
    for (const E &e : trees) {
        tagtree_node *root = Build(e);
        LogCapture log;
        std::string xml = Xml(root);
        for (auto parse : {tagtree_parse_string_no_ns, tagtree_parse_string}) {
            tagtree_node *back = parse(xml.c_str());
            EXPECT_NE(back, nullptr) << xml;
            tagtree_free_tree(back);
        }
        EXPECT_TRUE(log.messages().empty()) << xml << log.messages()[0].text;
        tagtree_free_tree(root);
    }
}

// expat reads names from a single-byte encoding with wider tables than
// from UTF-8, so such a parsed tree may hold a name that no UTF-8 document
// may: the serializer refuses it, even behind a UTF-8 byte-order mark.
TEST(Write, NameReadFromLatin1ThatUtf8Refuses)
{
    for (const char *xml :
         {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>x<\xb5>y</\xb5></a>",
          "\xef\xbb\xbf<?xml version=\"0.0F\" encoding=\"ISO-8859-1\"?><a>x<\xb5>y</\xb5></a>"}) {
        LogCapture log;
        tagtree_node *root = tagtree_parse_string_no_ns(xml);
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(log.messages().empty());
        EXPECT_EQ(tagtree_get_xml(root), nullptr);
        EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING),
                  std::vector<std::string>{
                      "Cannot write XML: element <\xc2\xb5>: the element name is not an XML name"});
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

void PrintTo(const RoundTripCase &c, std::ostream *os)
{
    *os << c.label;
}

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
    EXPECT_EQ(written, "<r xml:lang=\"de\" ns0:a=\"1\" ns1:b=\"2\" ns2:c=\"3\" ns0:d=\"4\" e=\"5\" "
                       "xmlns:ns0=\"urn:x\" xmlns:ns1=\"urn:y\" xmlns:ns2=\"urn:0\">\n"
                       "  <k ns0:a=\"6\" ns1:a=\"7\" xmlns=\"urn:x\"></k>\n</r>\n");
    tree = tagtree_parse_string(written.c_str());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(DescribeTree(tree), expected);
    tagtree_free_tree(tree);
}

// Read back namespace-aware by another library (libxml2), the output gives
// the tree it was written from: names, namespaces, attributes in order,
// values and texts. Hand-built trees and parsed documents alike.
struct ReadBackCase {
    const char *label;
    E tree;
    const char *xml;  // parsed namespace-aware instead of tree, when set
};

const ReadBackCase kReadBackCases[] = {
    {"NamespacedAttributesOnManyLevels",
     {"r",
      {{"a",
        {{"b", {}, "t", "urn:e", {{"urn:x*p", "1"}, {"urn:z*p", "2"}}},
         {"b", {}, nullptr, "urn:e"}},
        nullptr,
        "urn:e",
        {{"urn:y*q", "3"}, {"urn:x*q", "4"}}},
       {"c", {{"d", {}, "u", "urn:d", {{"urn:x*r", "5"}}}}, "s", "urn:c", {{"k", "6"}}}},
      "root text",
      "urn:r",
      {{"urn:x*a", "7"}, {"http://www.w3.org/XML/1998/namespace*lang", "en"}}},
     nullptr},
    {"PrefixLikeNamespaceNames",
     {"r",
      {{"c", {}, nullptr, nullptr, {{"ns0*ns1", "x"}, {"xmlns*a", "y"}}}},
      nullptr,
      nullptr,
      {{"a*b&\"*c", "1"}}},
     nullptr},
    {"ParsedFeed",
     {"-"},
     "<feed xmlns=\"urn:feed\" xmlns:m=\"urn:meta\" xmlns:g=\"urn:geo\">"
     "<entry m:id=\"e1\"><title>alpha &amp; bravo</title><m:author m:role=\"editor\">x</m:author>"
     "<g:point g:lat=\"1\" g:lon=\"2\"/><ext xmlns=\"urn:ext\" kind=\"k\"><value>3</value></ext>"
     "</entry><entry m:id=\"e2\"><m:author m:role=\"author\">y</m:author></entry></feed>"},
    {"ParsedPrefixesAndDefaults",
     {"-"},
     "<p:r xmlns:p=\"urn:p\" xmlns=\"urn:d\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
     "xml:lang=\"en\" p:a=\"1\" b=\"2\">"
     "<c xlink:href=\"#x\" xlink:type=\"simple\" p:q=\"3\"><p:d xml:space=\"preserve\"/></c>"
     "<e xmlns=\"urn:e\" xmlns:ns0=\"urn:z\" ns0:z=\"4\" xmlns:ns1=\"urn:p\" ns1:w=\"5\"/>"
     "<f xmlns=\"\"><g ns0:v=\"6\" xmlns:ns0=\"urn:p\"/></f></p:r>"},
    {"ParsedLatin1",
     {"-"},
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
     "<r xmlns:q=\"urn:caf\xe9\" q:\xe9t\xe9=\"\xe0 \x85\">na\xefve \x80</r>"},
};

void PrintTo(const ReadBackCase &c, std::ostream *os)
{
    *os << c.label;
}

class ReadBack : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(ReadBack, ByAnotherReaderAsTheTree)
{
    const ReadBackCase &c = GetParam();
    LogCapture log;
    tagtree_node *root = c.xml ? tagtree_parse_string(c.xml) : Build(c.tree);
    ASSERT_NE(root, nullptr);
    const std::string xml = Xml(root);
    EXPECT_EQ(DescribeWithLibxml2(xml), DescribeTree(root)) << xml;
    EXPECT_TRUE(log.messages().empty());
    tagtree_free_tree(root);
}

INSTANTIATE_TEST_SUITE_P(Trees, ReadBack, ::testing::ValuesIn(kReadBackCases),
                         [](const auto &info) { return std::string(info.param.label); });

// A literal name with a prefix the writer generates is no longer bound to
// the generated declaration of an ancestor: another reader refuses the
// prefix as undeclared rather than reading a different attribute.
TEST(ReadBack, LiteralPrefixNotCaptured)
{
    tagtree_node *root = Build(
        {"r", {{"c", {}, nullptr, nullptr, {{"ns0:x", "2"}}}}, nullptr, nullptr, {{"u*a", "1"}}});
    const std::string xml = Xml(root);
    EXPECT_EQ(xml, "<r ns1:a=\"1\" xmlns:ns1=\"u\">\n  <c ns0:x=\"2\"></c>\n</r>\n");
    EXPECT_EQ(DescribeWithLibxml2(xml).rfind("refused: ", 0), 0u) << DescribeWithLibxml2(xml);
    tagtree_node *plain = tagtree_parse_string_no_ns(xml.c_str());
    EXPECT_EQ(DescribeTree(plain), "r[ns1:a=1 xmlns:ns1=u](c[ns0:x=2])");
    tagtree_free_tree(plain);
    tagtree_free_tree(root);
}

// Literal prefixes met late, all over a wide subtree: one more walk finds
// them all, and no generated prefix meets one.
TEST(Write, LiteralPrefixesFoundInOneMoreWalk)
{
    constexpr int kChildren = 20000;
    tagtree_node *root = Build({"r"});
    std::string expected = "<r>";
    for (int i = 0; i < kChildren; i++) {
        const std::string n = std::to_string(i);
        tagtree_node *child = Build({"c"});
        tagtree_add_attribute(child, ("u" + n + "*a").c_str(), "1");
        tagtree_add_attribute(child, ("ns" + n + ":b").c_str(), "2");
        tagtree_add_child(root, child);
        expected +=
            "\n  <c ns" + std::to_string(kChildren + i) + ":a=\"1\" ns" + n + ":b=\"2\"></c>";
    }
    expected += "\n</r>\n";
    std::string declarations;
    for (int i = 0; i < kChildren; i++)
        declarations +=
            " xmlns:ns" + std::to_string(kChildren + i) + "=\"u" + std::to_string(i) + "\"";
    expected.insert(2, declarations);
    EXPECT_EQ(Xml(root), expected);
    tagtree_free_tree(root);
}

// A parsed name is written once and its bytes reused; written again after
// a literal prefix turned up, it takes its new prefix.
TEST(Write, ParsedNamesTakeNewPrefixesWhenWrittenAgain)
{
    tagtree_node *root =
        tagtree_parse_string("<r xmlns:p=\"u\"><c p:a=\"1\"/><c p:a=\"2\"/><d/></r>");
    ASSERT_NE(root, nullptr);
    tagtree_add_attribute(At(root, {2}), "ns0:z", "3");
    EXPECT_EQ(Xml(root), "<r xmlns:ns1=\"u\">\n  <c ns1:a=\"1\"></c>\n  <c ns1:a=\"2\"></c>\n"
                         "  <d ns0:z=\"3\"></d>\n</r>\n");
    tagtree_free_tree(root);
}

// A parsed tree's strings are only escaped, an edited one's are checked:
// both write the same bytes for the same strings ...
TEST(Write, ParsedAndHandBuiltWriteTheSame)
{
    for (const char *xml : {
             "<r a=\"&#x7f;&#x80;&#x85;&#x9f;&#xa0;\" b='&lt;&amp;&gt;&quot;&apos;'>"
             "&#x7f;\xc2\x80\xc2\x85\xc2\x9f \xc2\xa0\xe2\x82\xac\xf0\x90\x80\x80 &#9;&#13;x"
             "<c \xc3\xa9t\xc3\xa9=\"\xef\xbf\xbd\">&lt;&amp;&gt;&quot;&apos;</c></r>",
             "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r "
             "a=\"\x80\x85\x9f\xff\">\xe9\x7f</r>",
             "<r xmlns=\"urn:a&amp;&lt;\" xmlns:p=\"urn:&#x85;\" p:a=\"0123456789abcdef0123\">"
             "0123456789abcdef0123456789abcdef\xc2\x80 0123456789abcdef0123456789abcdef</r>",
         }) {
        for (auto parse : {tagtree_parse_string, tagtree_parse_string_no_ns}) {
            tagtree_node *parsed = parse(xml);
            ASSERT_NE(parsed, nullptr) << xml;
            tagtree_node *copy = CopyThroughApi(parsed);
            for (auto get : {tagtree_get_xml, tagtree_get_xml_escape_newline}) {
                char *from_parse = get(parsed);
                char *from_copy = get(copy);
                ASSERT_NE(from_parse, nullptr) << xml;
                ASSERT_NE(from_copy, nullptr) << xml;
                EXPECT_STREQ(from_parse, from_copy);
                g_free(from_parse);
                g_free(from_copy);
            }
            tagtree_free_tree(copy);
            tagtree_free_tree(parsed);
        }
    }
}

// ... and whatever the API puts into a parsed tree is checked in full:
// set strings, attributes added after the parsed ones or in their place.
TEST(Write, EditsOfParsedTreeChecked)
{
    struct Edit {
        void (*apply)(tagtree_node *);
        const char *reason;
    };
    const Edit edits[] = {
        {[](tagtree_node *n) { tagtree_set_text(n, "a\x01"); },
         "element <c>: the text holds a character that XML does not allow"},
        {[](tagtree_node *n) { tagtree_set_name(n, "1c"); },
         "element <1c>: the element name is not an XML name"},
        {[](tagtree_node *n) { tagtree_set_namespace(n, "urn:\xe9"); },
         "element <c>: the namespace name is not UTF-8"},
        {[](tagtree_node *n) { tagtree_add_attribute(n, "z", "\xe9"); },
         "element <c>: an attribute value is not UTF-8: \"z\""},
        {[](tagtree_node *n) { tagtree_add_attribute(n, "a", "\x0b"); },
         "element <c>: an attribute value holds a character that XML does not allow: \"a\""},
        {[](tagtree_node *n) {
             tagtree_remove_attribute(n, "a");
             tagtree_add_attribute(n, "urn:\xe9*y", "1");
         },
         "element <c>: the namespace name of an attribute is not UTF-8: \"urn:\xef\xbf\xbd*y\""},
        {[](tagtree_node *n) { tagtree_add_attribute(n, "b c", "1"); },
         "element <c>: an attribute name is not an XML name: \"b c\""},
    };
    for (const Edit &edit : edits) {
        tagtree_node *root = tagtree_parse_string("<r><c a=\"1\" b=\"2\">t</c></r>");
        edit.apply(At(root, {0}));
        LogCapture log;
        EXPECT_EQ(tagtree_get_xml(root), nullptr);
        EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING),
                  std::vector<std::string>{std::string("Cannot write XML: ") + edit.reason});
        tagtree_free_tree(root);
    }
}

}  // namespace
