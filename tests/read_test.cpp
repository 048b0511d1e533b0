// SPDX-License-Identifier: MIT
// Reading: documents parsed into trees, in both modes, and files loaded.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/expat_reference.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/tree_check.h"

namespace {

// The warning of a malformed document: the parse error that a plain expat
// parse of it gives (its text and place are expat's to say).
const char *const kExpatsError = "(expat's parse error)";

struct ParseCase {
    const char *label;
    const char *xml;
    bool namespaces;
    const char *tree;     // DescribeTree of the result
    const char *warning;  // the one warning expected, kExpatsError, or null for none
};

// Text pieces end at every line break, reference and markup token; each is
// stripped and joined by a line feed.
const ParseCase kDocuments[] = {
    {"multi-line text", "<a>\n  first line\n\n  second  line  \n</a>", true,
     "a\"first line\\nsecond  line\"", nullptr},
    {"ampersand between words", "<a>fish &amp; chips</a>", true, "a\"fish\\n&\\nchips\"", nullptr},
    {"ampersand inside a word", "<a>AT&amp;T</a>", true, "a\"AT\\n&\\nT\"", nullptr},
    {"character reference", "<a>x&#65;y</a>", true, "a\"x\\nA\\ny\"", nullptr},
    {"text after a child", "<a>before<b>inner</b>after<c/></a>", true,
     "a\"before\\nafter\"(b\"inner\" c)", nullptr},
    {"text only after a child", "<a><b/>  after  </a>", true, "a\"after\"(b)", nullptr},
    {"whitespace-only text", "<a> \t\r\n <b>   </b>\n</a>", true, "a(b)", nullptr},
    {"nested siblings in order", "<r><a><x/><y/></a><b/><c><z/></c></r>", true, "r(a(x y) b c(z))",
     nullptr},
    {"attributes in document order", "<a z='1' b=\"2\" m='&lt;3&gt;'/>", true, "a[z=1 b=2 m=<3>]",
     nullptr},
    {"default namespace, aware", "<r xmlns='urn:d'><c><d/></c></r>", true,
     "r{urn:d}(c{urn:d}(d{urn:d}))", nullptr},
    {"default namespace, plain", "<r xmlns='urn:d'><c/></r>", false, "r[xmlns=urn:d](c)", nullptr},
    {"prefixed names, aware", "<p:r xmlns:p='urn:p' xmlns='urn:d'><p:c p:at='1' at='2'/><e/></p:r>",
     true, "r{urn:p}(c{urn:p}[urn:p*at=1 at=2] e{urn:d})", nullptr},
    {"prefixed names, plain", "<p:r xmlns:p='urn:p'><p:c p:at='1' at='2'/></p:r>", false,
     "p:r[xmlns:p=urn:p](p:c[p:at=1 at=2])", nullptr},
    {"namespace name holding the separator", "<r xmlns='urn:a*b'><q:c xmlns:q='x*y*z'/></r>", true,
     "r{urn:a*b}(c{x*y*z})", nullptr},
    {"undeclaring the default namespace", "<r xmlns='urn:d'><c xmlns=''/></r>", true, "r{urn:d}(c)",
     nullptr},
    {"xml prefix", "<r xml:lang='en'/>", true, "r[http://www.w3.org/XML/1998/namespace*lang=en]",
     nullptr},
    {"DTD attribute defaults after written ones",
     "<!DOCTYPE r [<!ATTLIST r b CDATA 'dflt' a CDATA 'x'>]><r a='given'/>", true,
     "r[a=given b=dflt]", nullptr},
    {"internal entity", "<!DOCTYPE r [<!ENTITY e 'entity text'>]><r>before &e; after</r>", true,
     "r\"before\\nentity text\\nafter\"", nullptr},
    // References whose text is never read are left out, with a word.
    {"external subset never read", "<!DOCTYPE r SYSTEM '/etc/hostname'><r>a&ent;b</r>", true,
     "r\"a\\nb\"", "Skipped undeclared entity &ent; at line 1, column 39"},
    {"entity of the external subset", "<!DOCTYPE a SYSTEM \"f.dtd\"><a>Copyright &copy; 2024</a>",
     false, "a\"Copyright\\n2024\"", "Skipped undeclared entity &copy; at line 1, column 40"},
    {"entity of the external subset in an attribute value",
     "<!DOCTYPE a SYSTEM 'f.dtd' [<!ENTITY e 'x'>]>\n<a\n t='&e;&lt;&#38;&copy;.'/>", true,
     "a[t=x<&.]", "Skipped undeclared entity &copy; at line 3, column 16 (in an attribute value)"},
    {"entity named beyond ASCII in a converted document",
     "<?xml version='1.0' encoding='ISO-8859-1'?><!DOCTYPE a SYSTEM 'f' [<!ENTITY \xe9 'x'>]>"
     "<a t='&\xe9;&copy;'>&\xe9;</a>",
     true, "a[t=x]\"x\"",
     "Skipped undeclared entity &copy; at line 1, column 93 (in an attribute value)"},
    {"declared after an unread parameter entity",
     "<!DOCTYPE a SYSTEM 'f.dtd' [%pe; <!ENTITY e 'x'>]><a>&e;</a>", true, "a",
     "Skipped undeclared entity &e; at line 1, column 53"},
    // expat gives this callback the position of the text before the reference.
    {"external entity never read", "<!DOCTYPE r [<!ENTITY x SYSTEM '/etc/hostname'>]><r>a&x;b</r>",
     true, "r\"a\\nb\"", "Skipped external entity &x; at line 1, column 53"},
    {"comments and processing instructions split text",
     "<a>one<!-- note -->two<?pi data?>three</a>", true, "a\"one\\ntwo\\nthree\"", nullptr},
    {"CDATA", "<a>x<![CDATA[ raw <b> & ]]>y</a>", true, "a\"x\\nraw <b> &\\ny\"", nullptr},
    {"CDATA over lines", "<a><![CDATA[one\n  two]]></a>", true, "a\"one\\ntwo\"", nullptr},
    {"CDATA split at closing brackets", "<a><![CDATA[x]y]]z]]></a>", true, "a\"x\\n]y\\n]\\n]z\"",
     nullptr},
    {"CR and CRLF line ends", "<a>one\r\ntwo\rthree</a>", true, "a\"one\\ntwo\\nthree\"", nullptr},
    {"declared encoding converted", "<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xe9</a>",
     true, "a\"caf\xc3\xa9\"", nullptr},
    {"UTF-8 text", "<a>\xe2\x82\xac 5</a>", true, "a\"\xe2\x82\xac 5\"", nullptr},
    {"markup after the root", "<a/>\n<!-- c -->\n<?pi x?>\n", true, "a", nullptr},

    // Malformed input: expat's message, and the tree read up to the error.
    {"element after the root", "<a><b/></a><c/>", true, "a(b)", kExpatsError},
    {"text after the root", "<a/>\ntext", true, "a", kExpatsError},
    {"mismatched tags", "<a>one<b>two\n</a>", true, "a\"one\"(b\"two\")", kExpatsError},
    {"unclosed elements keep their text", "<a>one<b>two<c>three</c>four", true,
     "a\"one\"(b\"two\\nfour\"(c\"three\"))", kExpatsError},
    {"invalid UTF-8", "<a>ok<b/>\xff</a>", true, "a\"ok\"(b)", kExpatsError},
    {"undefined entity", "<a>x &foo; y</a>", true, "a\"x\"", kExpatsError},
    {"cut inside a tag", "<a><b att='v", true, "a", kExpatsError},
    {"duplicate attribute", "<a x='1' x='2'/>", true, "(null)", kExpatsError},
    {"unbound prefix, aware", "<p:a/>", true, "(null)", kExpatsError},
    {"unbound prefix, plain", "<p:a/>", false, "p:a", nullptr},
    {"empty string", "", true, "(null)", kExpatsError},
    {"whitespace only", "  \n ", false, "(null)", kExpatsError},
};

tagtree_node *parse(const char *xml, bool namespaces)
{
    return namespaces ? tagtree_parse_string(xml) : tagtree_parse_string_no_ns(xml);
}

tagtree_node *load(const std::string &path, bool namespaces)
{
    return namespaces ? tagtree_load_file(path.c_str()) : tagtree_load_file_no_ns(path.c_str());
}

TEST(Parse, DocumentsGiveTheirTrees)
{
    for (const auto &c : kDocuments) {
        SCOPED_TRACE(c.label);
        LogCapture log;
        std::string copy = c.xml;
        tagtree_node *root = parse(copy.c_str(), c.namespaces);
        EXPECT_EQ(DescribeTree(root), c.tree);
        EXPECT_TRUE(TreeIsConsistent(root));
        EXPECT_EQ(copy, c.xml) << "the caller's string was changed";
        // expat refuses what is malformed, and only that.
        const std::vector<std::string> expat = ExpatErrors(c.xml, c.namespaces);
        EXPECT_EQ(expat.empty(), c.warning != kExpatsError) << testing::PrintToString(expat);
        std::vector<std::string> expected;
        if (c.warning == kExpatsError)
            expected = expat;
        else if (c.warning)
            expected.push_back(c.warning);
        EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING), expected);
        EXPECT_EQ(log.messages().size(), expected.size());
        tagtree_free_tree(root);
    }
}

// Encodings that expat does not know itself are described to it through
// iconv: each document gives the tree of the same document in UTF-8.
TEST(Parse, EncodingsThroughIconv)
{
    const struct {
        const char *encoding;
        const char *name;  // UTF-8, representable in the encoding
        const char *text;
    } cases[] = {
        {"windows-1252", "caf\xc3\xa9", "\xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d"},
        {"ISO-8859-15", "\xc5\x93uvre", "caf\xc3\xa9 \xe2\x82\xac"},
        {"KOI8-R", "\xd0\x9f\xd1\x80\xd0\xb8", "\xd0\xb2\xd0\xb5\xd1\x82 \xd0\x81"},
        {"ISO-8859-2",
         "\xc5\x81\xc3\xb3"
         "d\xc5\xba",
         "\xc5\xbelu\xc5\xa5"},
        {"windows-1251", "\xd0\x9c\xd0\xb8\xd1\x80", "\xd0\x84 \xe2\x84\x96"},
        // Single bytes beside sequences of two (half-width katakana).
        {"Shift_JIS", "\xe6\x97\xa5\xe6\x9c\xac", "\xe8\xaa\x9e \xef\xbd\xb1\xef\xbd\xb2"},
        {"EUC-JP", "\xe6\x97\xa5\xe6\x9c\xac", "\xe8\xaa\x9e \xe3\x81\x82"},
        {"GBK", "\xe4\xb8\xad", "\xe6\x96\x87 \xe5\xad\x97"},
        {"Big5", "\xe4\xb8\xad", "\xe6\x96\x87 \xe5\xad\x97"},
        {"EUC-KR", "\xed\x95\x9c", "\xea\xb5\xad\xec\x96\xb4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding);
        const std::string name = c.name;
        const std::string body = std::string("<r a=\"") + c.text + "\">\n  <" + name + " b=\"" +
                                 c.text + "\">" + c.text + " &amp; " + c.text + "</" + name +
                                 ">\n</r>";
        const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body;
        const std::string declared =
            std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>" + body;
        gsize length = 0;
        char *encoded =
            g_convert(declared.c_str(), -1, c.encoding, "UTF-8", nullptr, &length, nullptr);
        ASSERT_NE(encoded, nullptr);
        ASSERT_NE(std::string(encoded, length), declared) << "nothing to convert";
        for (bool namespaces : {true, false}) {
            LogCapture log;
            tagtree_node *expected = parse(utf8.c_str(), namespaces);
            tagtree_node *root = parse(encoded, namespaces);
            EXPECT_EQ(DescribeTree(root), DescribeTree(expected));
            EXPECT_TRUE(log.messages().empty()) << log.messages()[0].text;
            tagtree_free_tree(root);
            tagtree_free_tree(expected);
        }
        g_free(encoded);
    }
}

// Long texts compared, the first difference shown.
::testing::AssertionResult SameText(const std::string &got, const std::string &expected)
{
    if (got == expected)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    size_t from = at < 20 ? 0 : at - 20;
    return ::testing::AssertionFailure()
           << "differs at byte " << at << ": \"" << got.substr(from, 40) << "\" where \""
           << expected.substr(from, 40) << "\" was expected";
}

// expat converts text through a buffer of 1024 bytes and hands each
// buffer over in a call of its own: the text must still be the one the
// UTF-8 document gives, whatever falls at 1024 or 2048 bytes of a token
// (a space, a character of several bytes, the end of the text).
TEST(Parse, TextDoesNotDependOnTheEncoding)
{
    const struct {
        const char *encoding;
        const char *character;  // UTF-8, representable in the encoding, beyond ASCII
    } encodings[] = {
        {"ISO-8859-1", "\xc3\xa9"}, {"windows-1252", "\xe2\x82\xac"}, {"Shift_JIS", "\xe6\x97\xa5"},
        {"EUC-JP", "\xe8\xaa\x9e"}, {"UTF-16LE", "\xf0\x9f\x98\x80"}, {"UTF-16BE", "\xc3\xa9"},
    };
    for (const auto &e : encodings) {
        const std::string c = e.character;
        std::vector<std::pair<std::string, std::string>> bodies;  // label, document
        std::vector<std::string> entity_trees;  // what the entity cases give in UTF-8
        for (size_t total : {1024, 2048}) {
            for (size_t n = total - 5; n <= total + 1; ++n) {
                const std::string a(n, 'a'), spaces(n, ' '), at = " at " + std::to_string(n);
                bodies.push_back({"space" + at, "<r>" + a + " " + c + " b</r>"});
                bodies.push_back({"characters" + at, "<r>" + a + c + c + c + "</r>"});
                bodies.push_back(
                    {"CDATA" + at, "<r>x<![CDATA[" + a + " " + c + "]]" + c + "]]>" + c + "</r>"});
                bodies.push_back({"white space" + at, "<r>" + spaces + c + "aaa" + spaces + "<e/>" +
                                                          a + "  \n" + c + "</r>"});
                // An entity's text arrives from one place at each reference.
                bodies.push_back({"entity" + at, "<!DOCTYPE r [<!ENTITY e '" + a + "'>]><r>&e;&e;" +
                                                     c + "&e;</r>"});
                entity_trees.push_back("r\"" + a + "\\n" + a + "\\n" + c + "\\n" + a + "\"");
            }
        }
        for (std::size_t i = 0; i < entity_trees.size(); ++i) {
            tagtree_node *root = tagtree_parse_string(bodies[i * 5 + 4].second.c_str());
            EXPECT_TRUE(SameText(DescribeTree(root), entity_trees[i])) << bodies[i * 5 + 4].first;
            tagtree_free_tree(root);
        }
        for (const auto &[label, body] : bodies) {
            SCOPED_TRACE(std::string(e.encoding) + ", " + label);
            const bool utf16 = std::string_view(e.encoding).starts_with("UTF-16");
            const std::string declared =
                utf16 ? body
                      : std::string("<?xml version='1.0' encoding='") + e.encoding + "'?>" + body;
            gsize length = 0;
            char *encoded =
                g_convert(declared.c_str(), -1, e.encoding, "UTF-8", nullptr, &length, nullptr);
            ASSERT_NE(encoded, nullptr);
            LogCapture log;
            tagtree_node *expected = tagtree_parse_string(body.c_str());
            // UTF-16 holds NUL bytes: as a file it is read whole.
            tagtree_node *root = nullptr;
            if (utf16) {
                ScratchDir dir("tagtree-read");
                std::string file = dir.file("utf16.xml");
                ASSERT_TRUE(g_file_set_contents(file.c_str(), encoded, static_cast<gssize>(length),
                                                nullptr));
                root = tagtree_load_file(file.c_str());
            } else {
                root = tagtree_parse_string(encoded);
            }
            EXPECT_TRUE(SameText(DescribeTree(root), DescribeTree(expected)));
            EXPECT_TRUE(log.messages().empty());
            tagtree_free_tree(root);
            tagtree_free_tree(expected);
            g_free(encoded);
        }
    }
}

// An encoding that expat's table cannot describe keeps expat's message:
// one iconv does not know, one with shift sequences, one whose characters
// of four bytes share first bytes with those of two, ASCII not as ASCII,
// one whose characters of four bytes go beyond U+FFFF (and which iconv
// calls incomplete up to their last byte).
TEST(Parse, EncodingsThatCannotBeDescribed)
{
    for (const char *encoding :
         {"x-no-such-encoding", "ISO-2022-JP", "GB18030", "UTF-7", "IBM037", "EUC-TW"}) {
        SCOPED_TRACE(encoding);
        const std::string xml =
            std::string("<?xml version='1.0' encoding='") + encoding + "'?><r/>";
        LogCapture log;
        EXPECT_EQ(tagtree_parse_string(xml.c_str()), nullptr);
        // What expat says of an encoding it is not given (unknown encoding).
        const std::vector<std::string> expat = ExpatErrors(xml, true);
        EXPECT_EQ(expat.size(), 1u);
        EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING), expat);
    }
}

// expat reads the caller's string in place, so a string in read-only
// memory parses as any other.
TEST(Parse, ReadOnlyString)
{
    const std::string xml = "<r a='1'>text &amp; more<c/>" + std::string(5000, 'x') + "</r>";
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t length = (xml.size() + 1 + page - 1) / page * page;
    void *memory =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    std::memcpy(memory, xml.c_str(), xml.size() + 1);
    ASSERT_EQ(mprotect(memory, length, PROT_READ), 0);
    for (bool namespaces : {true, false}) {
        LogCapture log;
        tagtree_node *root = parse(static_cast<const char *>(memory), namespaces);
        tagtree_node *expected = parse(xml.c_str(), namespaces);
        EXPECT_EQ(DescribeTree(root), DescribeTree(expected));
        EXPECT_TRUE(log.messages().empty());
        tagtree_free_tree(root);
        tagtree_free_tree(expected);
    }
    munmap(memory, length);
}

namespace {

void parse_while_logging(const gchar *, GLogLevelFlags, const gchar *, gpointer trees)
{
    tagtree_node *inner = tagtree_parse_string("<inner>x</inner>");
    static_cast<std::vector<std::string> *>(trees)->push_back(DescribeTree(inner));
    tagtree_free_tree(inner);
}

}  // namespace

// A log handler may parse another document while a parse reports
// something; both read their own text.
TEST(Parse, LogHandlerThatParses)
{
    std::vector<std::string> inner;
    guint id = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, parse_while_logging, &inner);
    const std::string xml =
        "<!DOCTYPE r SYSTEM 'x.dtd'><r>a &q; b" + std::string(3000, 'y') + "</r>";
    tagtree_node *root = tagtree_parse_string(xml.c_str());
    g_log_remove_handler(nullptr, id);
    EXPECT_EQ(DescribeTree(root), "r\"a\\nb" + std::string(3000, 'y') + "\"");
    EXPECT_EQ(inner, std::vector<std::string>{"inner\"x\""});
    tagtree_free_tree(root);
}

// Each element keeps its own text at every depth, whether the levels
// around it hold text or not, with prefixes bound at some levels, in a
// finished document and in one cut short (whose open elements keep the
// text read so far).
TEST(Parse, TextAtEveryDepth)
{
    const int levels = 300;
    auto has_text = [](int depth) { return depth % 3 != 1; };
    // Appended, not concatenated: GCC 12 at -O3 warns (-Wrestrict) inside
    // operator+ on a literal and a temporary.
    auto text_of = [](int depth) { return std::string("t").append(std::to_string(depth)); };
    // Some bindings are made where no text came since the level above;
    // some levels end with text and a sibling after their child.
    auto binds = [](int depth) { return depth == 0 || depth % 6 == 1; };
    std::string xml;
    for (int depth = 0; depth < levels; ++depth) {
        xml += binds(depth) ? "<p:e xmlns:p='urn:" + std::to_string(depth) + "'>" : "<p:e>";
        if (has_text(depth))
            xml += text_of(depth);
    }
    for (bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "finished" : "cut short");
        std::string document = xml;
        for (int depth = levels - 1; finished && depth >= 0; --depth)
            document += "</p:e>" + std::string(depth > 0 && depth % 5 == 0 ? "after<p:s/>" : "");
        LogCapture log;
        tagtree_node *root = tagtree_parse_string(document.c_str());
        const std::vector<std::string> warnings = log.at(G_LOG_LEVEL_WARNING);
        EXPECT_EQ(warnings.size(), finished ? 0u : 1u)
            << (warnings.empty() ? std::string() : warnings[0]);
        int depth = 0;
        int bound = 0;
        for (tagtree_node *node = root; node; ++depth) {
            if (binds(depth))
                bound = depth;
            std::string text = has_text(depth) ? text_of(depth) : "";
            // The text after a child's end tag is its parent's.
            if (finished && (depth + 1) % 5 == 0 && depth + 1 < levels)
                text += text.empty() ? "after" : "\nafter";
            ASSERT_STREQ(node->text, text.empty() ? nullptr : text.c_str()) << "depth " << depth;
            const std::string uri = "urn:" + std::to_string(bound);
            ASSERT_STREQ(node->namespace_uri, uri.c_str()) << "depth " << depth;
            if (GList *last = g_list_last(node->children); last && last != node->children) {
                ASSERT_STREQ(static_cast<tagtree_node *>(last->data)->namespace_uri, uri.c_str())
                    << "after depth " << depth;
            }
            node = node->children ? static_cast<tagtree_node *>(node->children->data) : nullptr;
        }
        EXPECT_EQ(depth, levels);
        tagtree_free_tree(root);
    }
}

// What a parse gives and logs: the tree and the warnings.
struct ParseOutcome {
    std::string tree;
    std::vector<std::string> warnings;

    bool operator==(const ParseOutcome &) const = default;
};

ParseOutcome parse_outcome(const char *xml, bool namespaces)
{
    LogCapture log;
    tagtree_node *root = parse(xml, namespaces);
    ParseOutcome outcome{DescribeTree(root), log.at(G_LOG_LEVEL_WARNING)};
    tagtree_free_tree(root);
    return outcome;
}

struct SequenceCase {
    const char *label;
    const char *first;
    const char *second;
};

// Documents that leave something behind in a parser: declarations,
// defaults, an encoding, an error, bindings.
const SequenceCase kSequences[] = {
    {"attribute default", "<!DOCTYPE a [<!ATTLIST a x CDATA 'd'>]><a/>", "<a/>"},
    {"entity", "<!DOCTYPE a [<!ENTITY e 'v'>]><a>&e;</a>", "<a>&e;</a>"},
    {"encoding", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xe9</a>", "<a>\xc3\xa9</a>"},
    {"error", "<a><b></a>", "<a><b/></a>"},
    {"unfinished", "<a><b>text", "<a>more</a>"},
    {"binding", "<p:a xmlns:p='urn:p' xmlns='urn:d'><b/></p:a>", "<p:a><b/></p:a>"},
    {"default namespace", "<a xmlns='urn:d'/>", "<a/>"},
};

// Each document reads as it would with nothing read before it on its
// thread, whatever the one before it held.
TEST(Parse, DocumentsReadOneAfterAnother)
{
    for (const SequenceCase &c : kSequences) {
        for (bool namespaces : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (namespaces ? "" : " (no namespaces)"));
            struct Job {
                const SequenceCase *c;
                bool namespaces;
                ParseOutcome alone;
            } job{&c, namespaces, {}};
            // A new thread has read nothing before.
            g_thread_join(g_thread_new(
                "alone",
                [](gpointer data) -> gpointer {
                    auto *j = static_cast<Job *>(data);
                    j->alone = parse_outcome(j->c->second, j->namespaces);
                    return nullptr;
                },
                &job));
            parse_outcome(c.first, namespaces);
            EXPECT_EQ(parse_outcome(c.second, namespaces), job.alone);
            EXPECT_EQ(parse_outcome(c.second, namespaces), job.alone);
        }
    }
}

// Skipped references in attribute values are found in every encoding, and
// reported where expat counts them (a character is one column, whatever
// its bytes), with their names in UTF-8: the same warnings as the UTF-8
// document gives.
TEST(Parse, SkippedReferencesInEveryEncoding)
{
    const struct {
        const char *encoding;
        const char *character;  // UTF-8, beyond ASCII, representable in the encoding
        const char *name;       // the same, one that names may hold
    } cases[] = {
        {"ISO-8859-1", "\xc3\xa9", "\xc3\xa9"},        {"windows-1252", "\xe2\x82\xac", "\xc3\xa8"},
        {"Shift_JIS", "\xe6\x97\xa5", "\xe6\x97\xa5"}, {"EUC-JP", "\xe8\xaa\x9e", "\xe8\xaa\x9e"},
        {"UTF-16LE", "\xf0\x9f\x98\x80", "\xc3\xa9"},  {"UTF-16BE", "\xe2\x82\xac", "\xe4\xb8\xad"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding);
        const std::string x = c.character, n = c.name;
        const std::string body = "<!DOCTYPE a SYSTEM 'f.dtd' [<!ENTITY d" + n + " 'v'>]>\n<a b='" +
                                 x + x + "&q;" + x + "' c=\"&d" + n + ";&n" + n + ";\">" + x +
                                 "&s;</a>";
        const bool utf16 = std::string_view(c.encoding).starts_with("UTF-16");
        const std::string declared =
            utf16 ? body
                  : std::string("<?xml version='1.0' encoding='") + c.encoding + "'?>" + body;
        const std::string utf8 = utf16 ? body : "<?xml version='1.0' encoding='UTF-8'?>" + body;
        gsize length = 0;
        char *encoded =
            g_convert(declared.c_str(), -1, c.encoding, "UTF-8", nullptr, &length, nullptr);
        ASSERT_NE(encoded, nullptr);
        ScratchDir dir("tagtree-read");
        const std::string file = dir.file("doc.xml");
        // A byte-order mark before UTF-16, which expat counts as no column.
        const std::string bytes =
            (utf16 ? std::string(c.encoding[6] == 'L' ? "\xff\xfe" : "\xfe\xff") : "") +
            std::string(encoded, length);
        g_free(encoded);
        ASSERT_TRUE(g_file_set_contents(file.c_str(), bytes.data(),
                                        static_cast<gssize>(bytes.size()), nullptr));
        LogCapture expected_log;
        tagtree_node *expected = tagtree_parse_string(utf8.c_str());
        const std::vector<std::string> expected_warnings = expected_log.at(G_LOG_LEVEL_WARNING);
        ASSERT_EQ(expected_warnings.size(), 3u);
        LogCapture log;
        tagtree_node *root = tagtree_load_file(file.c_str());
        EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING), expected_warnings);
        EXPECT_EQ(DescribeTree(root), DescribeTree(expected));
        tagtree_free_tree(root);
        tagtree_free_tree(expected);
    }
    // The case found: expat says column 72, as every other position counts.
    LogCapture log;
    tagtree_node *root = tagtree_parse_string(
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><!DOCTYPE a SYSTEM \"x\"><a "
        "b=\"\x82\xa0&q;\"/>");
    EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING),
              std::vector<std::string>{
                  "Skipped undeclared entity &q; at line 1, column 72 (in an attribute value)"});
    tagtree_free_tree(root);
}

// A parsed tree is linked like a hand-built one, so the tree model's own
// operations work on it: appending after the parser's last child, moving
// and releasing subtrees.
TEST(Parse, TreeWorksWithTheTreeModel)
{
    tagtree_node *root = tagtree_parse_string("<r><a><x/></a><b/></r>");
    ASSERT_NE(root, nullptr);
    tagtree_node *a = static_cast<tagtree_node *>(root->children->data);
    tagtree_node *extra = tagtree_create_node();
    tagtree_set_name(extra, "extra");
    tagtree_add_child(root, extra);
    tagtree_add_child(extra, a);
    tagtree_add_attribute(root, "k", "v");
    EXPECT_EQ(DescribeTree(root), "r[k=v](b extra(a(x)))");
    EXPECT_TRUE(TreeIsConsistent(root));
    EXPECT_EQ(static_cast<tagtree_node *>(a->children->data)->depth, 3);
    tagtree_remove_node(extra);
    EXPECT_EQ(DescribeTree(root), "r[k=v](b)");
    tagtree_free_tree(root);
}

// More namespace names and declared entities than the parser's name tables
// compare in turn before they hash: every name is found again, each
// namespace name is stored once, and only the undeclared reference is
// reported.
TEST(Parse, ManyNamespacesAndDeclaredEntities)
{
    // Built by appending: GCC 12 warns falsely about "e" + std::to_string(7)
    // at -O3.
    auto numbered = [](const char *prefix, int i) {
        std::string s = prefix;
        s += std::to_string(i);
        return s;
    };
    std::string xml;
    auto add = [&xml](std::initializer_list<std::string_view> pieces) {
        for (std::string_view piece : pieces)
            xml += piece;
    };
    constexpr int count = 40;
    add({"<!DOCTYPE r SYSTEM 'r.dtd' ["});
    for (int i = 0; i < count; i++)
        add({"<!ENTITY ", numbered("e", i), " '", numbered("v", i), "'>"});
    add({"]><r"});
    for (int i = 0; i < count; i++)
        add({" ", numbered("a", i), "='&", numbered("e", i), ";'"});
    add({" u='&undeclared;'>"});
    for (int round = 0; round < 2; round++)
        for (int i = 0; i < count; i++)
            add({"<c xmlns='", numbered("urn:n", i), "'/>"});
    add({"</r>"});

    LogCapture log;
    tagtree_node *root = tagtree_parse_string(xml.c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(TreeIsConsistent(root));
    std::vector<std::string> warnings = log.at(G_LOG_LEVEL_WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("&undeclared;"), std::string::npos) << warnings[0];
    for (int i = 0; i < count; i++)
        EXPECT_STREQ(tagtree_get_attribute_value(root, numbered("a", i).c_str()),
                     numbered("v", i).c_str());
    std::vector<const tagtree_node *> children;
    for (GList *cell = root->children; cell; cell = cell->next)
        children.push_back(static_cast<const tagtree_node *>(cell->data));
    ASSERT_EQ(children.size(), 2u * count);
    for (int i = 0; i < count; i++) {
        EXPECT_STREQ(children[i]->namespace_uri, numbered("urn:n", i).c_str());
        EXPECT_EQ(children[i]->namespace_uri, children[i + count]->namespace_uri) << i;
    }
    tagtree_free_tree(root);
}

// Files are written into a fresh directory removed after each test.
class LoadFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    std::string path(const char *name) const { return dir_.file(name); }
    std::string write(const char *name, const std::string &contents)
    {
        std::string p = path(name);
        EXPECT_TRUE(g_file_set_contents(p.c_str(), contents.data(),
                                        static_cast<gssize>(contents.size()), nullptr));
        return p;
    }
    static std::string reader_message(const char *what, const std::string &arg)
    {
        return std::string("tagtree_readfile: Error ") + what + " '" + arg + "'\n";
    }

    ScratchDir dir_{"tagtree-read"};
};

TEST_F(LoadFile, FileGivesTheTreeOfItsText)
{
    const std::string xml = "<?xml version='1.0'?>\n<p:r xmlns:p='urn:p' xmlns='urn:d'>\n"
                            "  <c a='1'>some\n text &amp; more</c>\n  <p:e/>\n</p:r>\n";
    std::string file = write("doc.xml", xml);
    for (bool namespaces : {true, false}) {
        SCOPED_TRACE(namespaces ? "namespace-aware" : "plain");
        LogCapture log;
        tagtree_node *loaded = load(file, namespaces);
        tagtree_node *parsed = parse(xml.c_str(), namespaces);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(DescribeTree(loaded), DescribeTree(parsed));
        EXPECT_TRUE(TreeIsConsistent(loaded));
        EXPECT_TRUE(log.messages().empty());
        tagtree_free_tree(loaded);
        tagtree_free_tree(parsed);
    }
}

// A file that does not start as UTF-16 does ends at its first NUL byte.
TEST_F(LoadFile, ParsedUpToNulByte)
{
    const struct {
        const char *label;
        std::string contents;
    } cases[] = {
        // Without the cut at the NUL, <b/> would be junk after the root.
        {"junk after", std::string("<a>x</a>\0<b/>", 13)},
        {"padding", std::string("<a>x</a>\0\0\0\0", 12)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::string file = write("nul.xml", c.contents);
        LogCapture log;
        tagtree_node *root = tagtree_load_file(file.c_str());
        EXPECT_EQ(DescribeTree(root), "a\"x\"");
        EXPECT_TRUE(log.messages().empty());
        tagtree_free_tree(root);
    }
}

// A file that starts as UTF-16 does is parsed whole, NUL bytes and all.
TEST_F(LoadFile, Utf16FilesLoadWhole)
{
    const std::string xml = "<r a=\"caf\xc3\xa9\"><p:c xmlns:p=\"urn:p\">\xe2\x82\xac 5</p:c></r>";
    const struct {
        const char *label;
        const char *encoding;
        const char *mark;
    } cases[] = {
        {"little-endian with mark", "UTF-16LE", "\xff\xfe"},
        {"big-endian with mark", "UTF-16BE", "\xfe\xff"},
        {"little-endian, '<' NUL", "UTF-16LE", ""},
        {"big-endian, NUL '<'", "UTF-16BE", ""},
    };
    for (const auto &c : cases) {
        gsize length = 0;
        char *converted =
            g_convert(xml.c_str(), -1, c.encoding, "UTF-8", nullptr, &length, nullptr);
        ASSERT_NE(converted, nullptr);
        std::string file = write("utf16.xml", c.mark + std::string(converted, length));
        g_free(converted);
        for (bool namespaces : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (namespaces ? ", namespace-aware" : ", plain"));
            LogCapture log;
            tagtree_node *loaded = load(file, namespaces);
            tagtree_node *parsed = parse(xml.c_str(), namespaces);
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(DescribeTree(loaded), DescribeTree(parsed));
            EXPECT_TRUE(log.messages().empty());
            tagtree_free_tree(loaded);
            tagtree_free_tree(parsed);
        }
    }
}

TEST_F(LoadFile, MalformedFileGivesWarningAndPartialTree)
{
    std::string empty = write("empty.xml", "");
    std::string cut = write("cut.xml", "<a>\n<b>text");
    LogCapture log;
    EXPECT_EQ(tagtree_load_file(empty.c_str()), nullptr);
    tagtree_node *root = tagtree_load_file_no_ns(cut.c_str());
    EXPECT_EQ(DescribeTree(root), "a(b\"text\")");
    EXPECT_TRUE(TreeIsConsistent(root));
    tagtree_free_tree(root);
    std::vector<std::string> expected = ExpatErrors("", true);
    const std::vector<std::string> of_cut = ExpatErrors("<a>\n<b>text", false);
    expected.insert(expected.end(), of_cut.begin(), of_cut.end());
    EXPECT_EQ(expected.size(), 2u);
    EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING), expected);
    EXPECT_TRUE(log.at(G_LOG_LEVEL_DEBUG).empty());
}

// Each unreadable path gives null and one debug message, and no parse
// warning follows.
TEST_F(LoadFile, UnreadablePathsAreReported)
{
    std::string missing = path("missing.xml");
    std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // opening it must not wait for a writer
    struct Case {
        const char *label;
        const char *path;
        std::string message;
    } cases[] = {
        {"missing file", missing.c_str(), reader_message("opening file", missing)},
        {"null path", nullptr, reader_message("opening file", "(null)")},
        {"directory", dir_.path().c_str(), reader_message("is not a file", dir_.path())},
        {"FIFO", fifo.c_str(), reader_message("is not a file", fifo)},
    };
    for (const auto &c : cases) {
        for (bool namespaces : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (namespaces ? ", aware" : ", plain"));
            LogCapture log;
            EXPECT_EQ(namespaces ? tagtree_load_file(c.path) : tagtree_load_file_no_ns(c.path),
                      nullptr);
            ASSERT_EQ(log.messages().size(), 1u);
            EXPECT_EQ(log.messages()[0].level, G_LOG_LEVEL_DEBUG);
            EXPECT_EQ(log.messages()[0].text, c.message);
        }
    }
}

// A file that ends before the size it reported (sysfs files claim a page)
// gives null, and no message says so.
TEST_F(LoadFile, ShortReadGivesNullSilently)
{
    const char *file = "/sys/devices/system/cpu/online";
    struct stat info;
    if (stat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 64)
        GTEST_SKIP() << file << " is not a regular file claiming more than it holds";
    LogCapture log;
    EXPECT_EQ(tagtree_load_file(file), nullptr);
    EXPECT_TRUE(log.messages().empty());
}

// A file too large for memory is reported, not fatal: the allocation is
// one that can fail. A sparse file makes the size without using the disk.
TEST_F(LoadFile, FileTooLargeForMemoryIsReported)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer allocator aborts on such a request";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)  // clang's spelling
    GTEST_SKIP() << "the sanitizer allocator aborts on such a request";
#endif
#endif
    const off_t size = off_t{1} << 43;  // 8 TiB
    std::string file = path("huge.xml");
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    int truncated = ftruncate(fileno(f), size);
    fclose(f);
    if (truncated != 0)
        GTEST_SKIP() << "this file system cannot hold a sparse file of 8 TiB";
    LogCapture log;
    EXPECT_EQ(tagtree_load_file(file.c_str()), nullptr);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].level, G_LOG_LEVEL_DEBUG);
    EXPECT_EQ(log.messages()[0].text,
              "tagtree_readfile: Error memory failure '" + std::to_string(size) + "'\n");
}

}  // namespace
