// SPDX-License-Identifier: MIT
// Reading internals: documents lent to expat, documents fed to expat in
// small pieces, a parser that cannot be created, and the hash salts of
// the parsers kept for small documents.
#include <dlfcn.h>
#include <expat.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "read/input_loan.h"
#include "read/probe_table.h"
#include "read/read_private.h"
#include "support/expat_reference.h"
#include "support/log_capture.h"
#include "support/tree_check.h"

namespace {

bool fail_parser_creation = false;

template <typename Fn>
Fn real_function(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The library's objects are linked into this program, so this definition
// stands in for expat's own and can refuse to create a parser.
extern "C" XML_Parser XML_ParserCreate_MM(const XML_Char *encoding,
                                          const XML_Memory_Handling_Suite *suite,
                                          const XML_Char *separator)
{
    static auto real =
        real_function<XML_Parser (*)(const XML_Char *, const XML_Memory_Handling_Suite *,
                                     const XML_Char *)>("XML_ParserCreate_MM");
    return fail_parser_creation ? nullptr : real(encoding, suite, separator);
}

// Records the length of every piece handed to expat, while asked to.
std::vector<int> *fed_pieces = nullptr;

extern "C" enum XML_Status XML_ParseBuffer(XML_Parser parser, int len, int final)
{
    static auto real = real_function<enum XML_Status (*)(XML_Parser, int, int)>("XML_ParseBuffer");
    if (fed_pieces)
        fed_pieces->push_back(len);
    return real(parser, len, final);
}

// Stands in for an expat that asks for its input buffer otherwise than the
// one the library is built with, while set: larger than needed, or first
// a small one that it then grows.
enum class buffer_requests { expat_s, larger, grown };
buffer_requests requests = buffer_requests::expat_s;

extern "C" void *XML_GetBuffer(XML_Parser parser, int len)
{
    static auto real = real_function<void *(*)(XML_Parser, int)>("XML_GetBuffer");
    switch (requests) {
    case buffer_requests::expat_s:
        break;
    case buffer_requests::larger:
        return real(parser, len * 4 + 4096) ? real(parser, len) : nullptr;
    case buffer_requests::grown:
        if (!real(parser, 1))
            return nullptr;
        break;
    }
    return real(parser, len);
}

// Records the hash salt given to every parser, while asked to.
std::vector<unsigned long> *given_salts = nullptr;

extern "C" int XML_SetHashSalt(XML_Parser parser, unsigned long salt)
{
    static auto real = real_function<int (*)(XML_Parser, unsigned long)>("XML_SetHashSalt");
    if (given_salts)
        given_salts->push_back(salt);
    return real(parser, salt);
}

namespace {

struct Outcome {
    std::string tree;
    std::vector<std::string> messages;
};

Outcome
parse_with_limit(std::string_view xml, bool namespaces, std::size_t limit,
                 tagtree::prefix_resolution resolution = tagtree::prefix_resolution::library)
{
    LogCapture log;
    tagtree_node *root = tagtree::parse_text(xml, namespaces, limit, resolution);
    EXPECT_TRUE(TreeIsConsistent(root));
    Outcome out{DescribeTree(root), {}};
    for (const auto &m : log.messages())
        out.messages.push_back(m.text);
    tagtree_free_tree(root);
    return out;
}

// Documents whose text, attribute values, comments and CDATA sections are
// longer than the pieces, so bounds fall inside every kind of token.
const char *const kDocuments[] = {
    "<doc><t>The quick brown fox jumps over the lazy dog, again and again.</t></doc>",
    "<doc first='a long attribute value here' second=\"another &amp; one\" x='1'/>",
    "<d>before<![CDATA[some <b>bold</b> text < and <<more]]>after</d>",
    "<d><![CDATA[abcdefghijklmnopqrstuvwxyz0123456789 ]] more]]></d>",
    "<d>a<!-- a long comment with <tags> inside -->b<?target long instruction data?>c</d>",
    "<d>\n  line one of the text\n    line two of the text  \n\n</d>",
    "<d>fish &amp; chips &lt;and&gt; &#169; AT&amp;T &#x20AC;</d>",
    "<!DOCTYPE d [<!ENTITY e 'entity <i>inner</i> text'>"
    "<!ATTLIST d def CDATA 'default value'>]><d given='here'>&e; and more text</d>",
    "<d>               <e/>                  </d>",
    "<d>a b c d e f g h i j k l m n o p</d>",
    "<d>!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!</d>",
    "<d>caf\xc3\xa9 \xe2\x82\xac\xe2\x82\xac\xe2\x82\xac cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
    "e</d>",
    "<d>one\r\ntwo\r\n\r\nthree\rfour</d>",
    // expat holds back a ']' that ends a piece (it may start "]]>").
    "<d>a[i] and b[j]]<e>[k]</e>c[1]]]</d>",
    // Text converted from another encoding reaches the handler from expat's
    // side buffer, not from the piece.
    "<?xml version='1.0' encoding='ISO-8859-1'?>"
    "<d a='caf\xe9 au lait'>caf\xe9 au lait<![CDATA[x <y> z\xe9]]>cr\xe8me</d>",
    "<?xml version='1.0' encoding='UTF-8'?>\n<?pi some data?>\n"
    "<p:r xmlns:p='urn:prefixed' xmlns='urn:default'><c p:a='1'>text</c><p:e/></p:r>\n"
    "<!-- after the root -->\n",
    // Errors found in a later piece keep their line, column and partial tree.
    "<d><e>some text</e><f>more text here</g></d>",
    "<d><e>text that is cut",
    "<d>fine</d>\n<junk/>",
    // Once the root has ended, the rest goes whole: junk there is reported
    // at the end of its first complete token.
    "<d>fine</d>\n<!-- c -->junk<!-- d --> <?pi?>",
    "<d>a bad byte \xff here</d>",
    // A CDATA section whose text starts with '<', right after a run of text:
    // a bound before that '<' must not join the two.
    "<?xml version='1.0' encoding='ISO-8859-1'?><d>tail<![CDATA[<b>x]]>more</d>",
    "<d>tail<![CDATA[<b>x]]>more</d>",
};

// expat converts a long run of text in chunks of its own, counted from the
// run's start, which are joined back into one line; a bound inside the run
// must not split it either.
TEST(ParsePieces, LongConvertedTextIsNeverCut)
{
    const std::string latin1 = "<?xml version='1.0' encoding='ISO-8859-1'?><d>" +
                               std::string(3000, '\xe9') + "abcdefgh" + std::string(3000, '\xe9') +
                               "</d>";
    const std::string ascii_in_latin1 =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><d>" + std::string(3000, 'a') + "</d>";
    for (const std::string &xml : {latin1, ascii_in_latin1}) {
        Outcome whole = parse_with_limit(xml, true, tagtree::default_piece_limit);
        EXPECT_EQ(whole.tree.find("\\n"), std::string::npos) << "the chunks are one line";
        for (std::size_t limit : {7, 1000, 2000, 3010}) {
            SCOPED_TRACE("pieces of " + std::to_string(limit));
            EXPECT_EQ(parse_with_limit(xml, true, limit).tree, whole.tree);
        }
    }
}

// UTF-16 (either order, with or without a byte-order mark) and encodings
// that expat learns from iconv are converted too: pieces end only where a
// '<' character begins.
TEST(ParsePieces, Utf16AndIconvEncodings)
{
    const std::string body =
        "<d a='cafe \xe6\x97\xa5\xe6\x9c\xac'>text \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e and "
        "[more] \xe4\xb8\xad<e>x]]</e>tail<![CDATA[c]]>\xef\xbd\xb1!</d>";
    std::vector<std::string> documents;
    for (const char *encoding : {"UTF-16LE", "UTF-16BE"}) {
        gsize length = 0;
        char *converted = g_convert(body.c_str(), -1, encoding, "UTF-8", nullptr, &length, nullptr);
        ASSERT_NE(converted, nullptr);
        std::string text(converted, length);
        g_free(converted);
        documents.push_back(text);
        documents.push_back(std::string(encoding[6] == 'L' ? "\xff\xfe" : "\xfe\xff") + text);
    }
    for (const char *encoding : {"Shift_JIS", "EUC-JP"}) {
        const std::string declared =
            std::string("<?xml version='1.0' encoding='") + encoding + "'?>" + body;
        gsize length = 0;
        char *converted =
            g_convert(declared.c_str(), -1, encoding, "UTF-8", nullptr, &length, nullptr);
        ASSERT_NE(converted, nullptr);
        documents.push_back(std::string(converted, length));
        g_free(converted);
    }
    const Outcome expected = parse_with_limit(body, true, tagtree::default_piece_limit);
    // Half a unit at the end: the same error, and no read past the end.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("UTF-16 with an odd byte at the end");
        // In a block of its own size, so that the memory checkers see a read
        // past its end.
        const std::string text = documents[i] + "x";
        char *block = static_cast<char *>(g_memdup2(text.data(), text.size()));
        const std::string_view odd(block, text.size());
        Outcome whole = parse_with_limit(odd, true, tagtree::default_piece_limit);
        ASSERT_EQ(whole.messages.size(), 1u);
        for (std::size_t limit : {1, 2, 3, 5})
            EXPECT_EQ(parse_with_limit(odd, true, limit).messages, whole.messages);
        g_free(block);
    }
    for (const std::string &xml : documents) {
        Outcome whole = parse_with_limit(xml, true, tagtree::default_piece_limit);
        EXPECT_EQ(whole.tree, expected.tree);
        EXPECT_TRUE(whole.messages.empty());
        for (std::size_t limit : {1, 2, 3, 5, 7, 13}) {
            SCOPED_TRACE("pieces of " + std::to_string(limit));
            EXPECT_EQ(parse_with_limit(xml, true, limit).tree, whole.tree);
        }
    }
}

// expat 2.5.0 takes the unit after a high surrogate as the rest of its
// character without looking at it, a '<' included: no bound may fall there.
// Later builds refuse the pair instead; the pieces must agree either way.
TEST(ParsePieces, Utf16LessThanAfterAHighSurrogate)
{
    const char16_t units[] = u"<d>a\xd89c</e>b</d>";
    for (bool big_endian : {true, false}) {
        std::string xml;
        for (char16_t unit : std::u16string_view(units)) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
            xml += big_endian ? high : low;
            xml += big_endian ? low : high;
        }
        SCOPED_TRACE(big_endian ? "UTF-16BE" : "UTF-16LE");
        // Whether the unit is taken unseen, or refused, is expat's to say
        // (its versions differ): the whole document reads as a plain expat
        // parse does, and every piece size as the whole.
        Outcome whole = parse_with_limit(xml, true, tagtree::default_piece_limit);
        EXPECT_EQ(whole.messages, ExpatErrors(xml, true));
        for (std::size_t limit : {1, 2, 3, 5, 7, 9, 13}) {
            SCOPED_TRACE("pieces of " + std::to_string(limit));
            const Outcome pieces = parse_with_limit(xml, true, limit);
            EXPECT_EQ(pieces.tree, whole.tree);
            EXPECT_EQ(pieces.messages, whole.messages);
        }
    }
}

// A '<' is data inside a CDATA section and part of the token inside a
// comment, a processing instruction or a literal of the internal subset: a
// bound may fall only where expat's tokens, and its conversion of them,
// start afresh. In Shift_JIS a ']' byte may end another character (U+30BE
// is 0x83 0x5d), so "]]>" is told by characters, not bytes.
TEST(ParsePieces, BoundsOnlyWhereTokensStartAfresh)
{
    const std::string long_text(1500, 'a');
    const std::string body =
        "<!DOCTYPE d [<!ENTITY e 'x<y/>z'><!-- a <comment> --><?pi <in> subset?>"
        "<!ATTLIST d a CDATA '>'>]>\n<?pi <not a tag>?><!-- <not> -->"
        "<d>text <!-- <x> --> more<?p <y>?>tail<![CDATA[" +
        long_text + " <b> \xe3\x82\xbe]> <c>\xe3\x82\xbe]]" + long_text +
        "<e> \xe3\x82\xbe]]>after &e;<f>" + long_text + " x</f></d>";
    struct Document {
        std::string encoding, utf8, xml;  // the document in UTF-8 and as parsed
    };
    std::vector<Document> documents{{"UTF-8", body, body}};
    for (const char *encoding : {"windows-1252", "Shift_JIS", "EUC-JP", "UTF-16LE", "UTF-16BE"}) {
        std::string text = body;
        if (!std::string_view(encoding).starts_with("UTF-16"))
            text = std::string("<?xml version='1.0' encoding='") + encoding + "'?>" + body;
        if (std::string_view(encoding) == "windows-1252")  // no katakana there
            for (std::size_t at; (at = text.find("\xe3\x82\xbe")) != std::string::npos;)
                text.replace(at, 3, "\xc3\xa9");
        gsize length = 0;
        char *converted = g_convert(text.c_str(), -1, encoding, "UTF-8", nullptr, &length, nullptr);
        ASSERT_NE(converted, nullptr) << encoding;
        documents.push_back({encoding, text, std::string(converted, length)});
        g_free(converted);
    }
    for (const auto &d : documents) {
        SCOPED_TRACE(d.encoding);
        // Where a bound must not fall: inside markup that a '<' does not end.
        std::vector<std::pair<std::size_t, std::size_t>> inside;
        for (auto [open, close] : {std::pair{"<![CDATA[", "]]>"}, std::pair{"<!--", "-->"},
                                   std::pair{"<?", "?>"}, std::pair{"<!DOCTYPE", "]>"}}) {
            for (std::size_t at = 0; (at = d.utf8.find(open, at)) != std::string::npos;) {
                std::size_t end = d.utf8.find(close, at);
                inside.push_back({at, end});
                at = end;
            }
        }
        Outcome whole = parse_with_limit(d.xml, true, tagtree::default_piece_limit);
        EXPECT_TRUE(whole.messages.empty()) << whole.messages[0];
        for (std::size_t limit : {1, 2, 3, 7, 64, 1000, 1499, 1501, 3100}) {
            SCOPED_TRACE("pieces of " + std::to_string(limit));
            const Outcome read = parse_with_limit(d.xml, true, limit);
            EXPECT_EQ(read.tree, whole.tree);
            EXPECT_EQ(read.messages, whole.messages);
            // The pieces of one reading: with the library resolving
            // prefixes, this document (it has a document type declaration)
            // is read again by expat after a first piece.
            std::vector<int> pieces_fed;
            fed_pieces = &pieces_fed;
            Outcome pieces =
                parse_with_limit(d.xml, true, limit, tagtree::prefix_resolution::expat);
            fed_pieces = nullptr;
            EXPECT_EQ(pieces.tree, whole.tree);
            EXPECT_EQ(pieces.messages, whole.messages);
            std::size_t offset = 0;
            for (std::size_t i = 0; i + 1 < pieces_fed.size(); ++i) {
                offset += static_cast<std::size_t>(pieces_fed[i]);
                gsize at = offset;
                if (d.encoding != "UTF-8") {
                    char *prefix = g_convert(d.xml.data(), static_cast<gssize>(offset), "UTF-8",
                                             d.encoding.c_str(), nullptr, &at, nullptr);
                    ASSERT_NE(prefix, nullptr) << "a bound inside a character at " << offset;
                    g_free(prefix);
                }
                const bool alnum = d.encoding == "UTF-8" && g_ascii_isalnum(d.utf8[at - 1]) &&
                                   g_ascii_isalnum(d.utf8[at]);
                EXPECT_TRUE(alnum || d.utf8[at] == '<')
                    << "a bound before " << d.utf8.substr(at, 9);
                for (auto [begin, end] : inside)
                    EXPECT_FALSE(!alnum && at > begin && at < end)
                        << "a bound inside " << d.utf8.substr(begin, 9) << " at " << at;
            }
        }
    }
}

TEST(ParsePieces, TreeIsTheOneOfASingleCall)
{
    for (const char *xml : kDocuments) {
        for (bool namespaces : {true, false}) {
            SCOPED_TRACE(std::string(xml) + (namespaces ? " (aware)" : " (plain)"));
            Outcome whole = parse_with_limit(xml, namespaces, tagtree::default_piece_limit);
            for (std::size_t limit : {1, 2, 3, 5, 7, 13}) {
                SCOPED_TRACE("pieces of " + std::to_string(limit));
                Outcome pieces = parse_with_limit(xml, namespaces, limit);
                EXPECT_EQ(pieces.tree, whole.tree);
                EXPECT_EQ(pieces.messages, whole.messages);
            }
        }
    }
}

struct Reading {
    std::string tree;
    std::string written;  // the tree written back, which shows xmlns="" too
    std::vector<std::string> messages;
    bool operator==(const Reading &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Reading &r)
{
    out << r.tree << "\n" << r.written;
    for (const std::string &m : r.messages)
        out << "\n" << m;
    return out;
}

Reading read_namespace_aware(const std::string &xml, tagtree::prefix_resolution resolution,
                             std::size_t limit = tagtree::default_piece_limit)
{
    LogCapture log;
    tagtree_node *root = tagtree::parse_text(xml, true, limit, resolution);
    EXPECT_TRUE(TreeIsConsistent(root));
    Reading out{DescribeTree(root), "", {}};
    if (root) {
        char *text = tagtree_get_xml(root);
        out.written = text ? text : "(not written)";
        g_free(text);
    }
    for (const auto &m : log.messages())
        out.messages.push_back(m.text);
    tagtree_free_tree(root);
    return out;
}

struct NamespaceCase {
    const char *label;
    const char *xml;
    bool read_here;  // the library resolves it; otherwise expat reads it again
};

// Prefixes resolved by the library give what expat's namespace processing
// gives: tree, namespaces, the xmlns="" the writer declares, and messages.
const NamespaceCase kNamespaceCases[] = {
    {"no namespaces", "<r a='1'><c>text</c></r>", true},
    {"default namespace, nested and undeclared",
     "<r xmlns='urn:a'><c xmlns='urn:b'><d/></c><e xmlns=''><f/></e><g/></r>", true},
    {"prefixes rebound in nested scopes",
     "<p:r xmlns:p='urn:1'><p:c p:a='x' xmlns:p='urn:2'><p:d p:a='y'/></p:c><p:e p:a='z'/></p:r>",
     true},
    {"declaration after its use in the tag", "<p:r p:a='1' xmlns:p='urn:p' b='2'/>", true},
    {"declaration after a use bound by the parent",
     "<r xmlns:p='urn:1'><c p:a='1' xmlns:p='urn:2'/><d p:a='2'/></r>", true},
    {"clash undone by a later declaration",
     "<r xmlns:q='urn:u'><c xmlns:p='urn:u' p:a='1' q:a='2' xmlns:q='urn:v'/></r>", true},
    {"two prefixes of one namespace", "<r xmlns:p='urn:x' xmlns:q='urn:x' p:a='1' q:b='2'/>", true},
    {"same local name, other namespaces",
     "<r xmlns:p='urn:x' xmlns:q='urn:y' p:a='1' q:a='2' a='3'/>", true},
    {"the xml prefix", "<xml:r xml:lang='en' xml:space='preserve'/>", true},
    {"xml declared to its own namespace",
     "<r xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:lang='en'/>", true},
    {"separator in a namespace name", "<r xmlns='urn:a*b' xmlns:q='x*y'><q:c q:d='1'/></r>", true},
    {"references in a namespace name", "<p:r xmlns:p='urn:&amp;&#x2a;&lt;'/>", true},
    {"names like xmlns", "<xmlns xmlnsx='1' xmlns-y='2'><xmlnsz/></xmlns>", true},
    {"element without namespace under one", "<p:r xmlns:p='urn:p'><c/><p:d xmlns=''/></p:r>", true},
    {"many attributes, some prefixed",
     "<r xmlns:a='urn:a' a:x1='1' x1='2' a:x2='3' x2='4' a:x3='5' x3='6' a:x4='7'/>", true},
    {"declaration spread over siblings",
     "<r><a xmlns:p='urn:1' p:x='1'/><b xmlns:p='urn:2' p:x='2'/><c xmlns:q='urn:1' q:x='3'/></r>",
     true},
    {"markup around the root", "<?pi data?><!-- c --><r xmlns='urn:r'/><?pi2?>", true},
    {"xml declaration in another encoding",
     "<?xml version='1.0' encoding='ISO-8859-1'?><p:r xmlns:p='urn:\xe9'>caf\xe9</p:r>", true},

    // Refused by expat's namespace processing: read again, for its message.
    {"unbound element prefix", "<r><p:c/></r>", false},
    {"unbound attribute prefix", "<r p:a='1'/>", false},
    {"prefix unbound once its scope ends", "<r><a xmlns:p='urn:p'/><p:b/></r>", false},
    {"one attribute twice under two prefixes",
     "<r xmlns:p='urn:x' xmlns:q='urn:x'><c p:a='1' q:a='2'/></r>", false},
    {"undeclaring a prefix", "<r xmlns:p=''/>", false},
    {"declaring xmlns", "<r xmlns:xmlns='urn:x'/>", false},
    {"xml bound elsewhere", "<r xmlns:xml='urn:x'/>", false},
    {"another prefix bound to the xml namespace",
     "<r xmlns:p='http://www.w3.org/XML/1998/namespace'/>", false},
    {"default bound to the xml namespace", "<r xmlns='http://www.w3.org/XML/1998/namespace'/>",
     false},
    {"a prefix bound to the xmlns namespace", "<r xmlns:p='http://www.w3.org/2000/xmlns/'/>",
     false},
    {"default bound to the xmlns namespace", "<r xmlns='http://www.w3.org/2000/xmlns/'/>", false},
    {"prefix xmlns on an element", "<xmlns:r/>", false},
    {"two colons", "<r xmlns:a='urn:a'><a:b:c/></r>", false},
    {"colon first", "<:r/>", false},
    {"colon last", "<r:/>", false},
    {"colon last in an attribute", "<r a:='1'/>", false},
    {"digit after the colon", "<r xmlns:a='urn:a' a:1b='x'/>", false},
    {"hyphen after the colon", "<a:-r xmlns:a='urn:a'/>", false},
    {"empty xmlns prefix", "<r xmlns:='urn:a'/>", false},
    {"colon in a processing instruction's target", "<r><?a:b data?></r>", false},
    {"letter beyond ASCII after the colon", "<a:\xc3\xa9 xmlns:a='urn:a'/>", false},
    {"combining mark after the colon", "<a:\xcc\x80 xmlns:a='urn:a'/>", false},
    {"document type declaration",
     "<!DOCTYPE r [<!ATTLIST r xmlns:p CDATA 'urn:p' p:d CDATA 'v'>]><r><p:c/></r>", false},
    {"document type declaration, external subset", "<!DOCTYPE r SYSTEM 'r.dtd'><r>&e;</r>", false},
    {"error after some elements", "<r xmlns:p='urn:p'><a>one</a><p:b>two<c>three</d></p:b></r>",
     false},
    {"junk after the root", "<r xmlns='urn:r'/><junk/>", false},
    {"no element", "", false},
};

TEST(PrefixResolution, GivesWhatExpatsNamespaceProcessingGives)
{
    for (const auto &c : kNamespaceCases) {
        SCOPED_TRACE(c.label);
        const Reading expat = read_namespace_aware(c.xml, tagtree::prefix_resolution::expat);
        EXPECT_EQ(read_namespace_aware(c.xml, tagtree::prefix_resolution::library), expat);
        for (std::size_t limit : {1, 3, 7}) {
            SCOPED_TRACE("pieces of " + std::to_string(limit));
            EXPECT_EQ(read_namespace_aware(c.xml, tagtree::prefix_resolution::library, limit),
                      read_namespace_aware(c.xml, tagtree::prefix_resolution::expat, limit));
        }
        // Whether the library read it itself, or left it to expat.
        const Reading alone = read_namespace_aware(c.xml, tagtree::prefix_resolution::library_only);
        if (c.read_here)
            EXPECT_EQ(alone, expat);
        else
            EXPECT_EQ(alone, (Reading{"(null)", "", {}}));
    }
}

// Prefixes made to crowd one place of the library's table past its probe
// bound: the library leaves the document to expat, which reads it.
TEST(PrefixResolution, CrowdedPrefixTableLeavesTheDocumentToExpat)
{
    std::string xml = "<r";
    int crowded = 0;
    for (int i = 0; crowded < 40; ++i) {
        const std::string prefix = "p" + std::to_string(i);
        if ((tagtree::hash_bytes(prefix.data(), prefix.size()) & 127) != 0)
            continue;
        xml += " xmlns:" + prefix + "='urn:" + prefix + "' " + prefix + ":a='1'";
        ++crowded;
    }
    xml += "/>";
    const Reading expat = read_namespace_aware(xml, tagtree::prefix_resolution::expat);
    EXPECT_EQ(expat.messages, std::vector<std::string>{});
    EXPECT_EQ(read_namespace_aware(xml, tagtree::prefix_resolution::library), expat);
    EXPECT_EQ(read_namespace_aware(xml, tagtree::prefix_resolution::library_only).tree, "(null)");
}

// The document goes to expat as its input buffer when expat asks for the
// buffer the way the guard expects: this checks the guard against the
// expat the library is built with, at sizes around its doublings, and that
// any other request, or a parser that cannot borrow, gets a copy.
TEST(InputLoan, ExpatReadsTheDocumentItself)
{
    for (size_t size : {7, 1024, 2048, 2049, 4096, 70000}) {
        const std::string xml = "<r>" + std::string(size - 7, 'a') + "</r>";
        ASSERT_EQ(xml.size(), size);
        const struct {
            const char *label;
            bool lending;
            size_t request;
            tagtree::input_loan::outcome outcome;
        } cases[] = {
            {"expected request", true, tagtree::expected_buffer_request(size),
             tagtree::input_loan::outcome::lent},
            {"another request", true, tagtree::expected_buffer_request(size) * 2,
             tagtree::input_loan::outcome::copied},
            {"parser without the suite", false, tagtree::expected_buffer_request(size),
             tagtree::input_loan::outcome::copied},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + c.label);
            tagtree::input_loan loan(xml);
            XML_Parser parser =
                c.lending ? tagtree::create_lending_parser(false) : XML_ParserCreate(nullptr);
            ASSERT_NE(parser, nullptr);
            EXPECT_EQ(loan.fill(parser, c.request), c.outcome);
            EXPECT_EQ(XML_ParseBuffer(parser, static_cast<int>(size), 1), XML_STATUS_OK);
            // Freeing the parser must leave the lent text alone (the
            // sanitizer and valgrind runs would see a free of it).
            XML_ParserFree(parser);
            EXPECT_EQ(xml, "<r>" + std::string(size - 7, 'a') + "</r>");
        }
    }
    EXPECT_EQ(tagtree::expected_buffer_request(1), 2048u);
    EXPECT_EQ(tagtree::expected_buffer_request(2049), 4096u);
    EXPECT_EQ(tagtree::expected_buffer_request(size_t{1} << 31), 0u);
}

namespace {

// Which name each place that expat handed an attribute name from held,
// and whether any place held two.
struct AttributePlaces {
    std::map<const XML_Char *, std::string> names;
    bool two_names_in_one_place = false;
};

void XMLCALL note_attribute_places(void *data, const XML_Char *, const XML_Char **atts)
{
    auto *places = static_cast<AttributePlaces *>(data);
    for (; *atts; atts += 2) {
        auto [at, fresh] = places->names.emplace(atts[0], atts[0]);
        if (!fresh && at->second != atts[0])
            places->two_names_in_one_place = true;
    }
}

}  // namespace

// The parser takes an attribute name's place in expat's memory for the
// name, where expat reads without its namespace processing: this checks
// that the running expat hands each name over from one place of its own
// for the whole parse, through many names, defaults from a document type
// declaration, input given in pieces and a reset parser.
TEST(AttributeNames, OnePlaceHoldsOneNameForAWholeParse)
{
    std::string xml = "<!DOCTYPE r [<!ATTLIST e d CDATA 'x' dd CDATA 'y'>]><r>";
    for (int i = 0; i < 3000; ++i) {
        const std::string n = std::to_string(i);
        xml += "<e a" + n + "='1' b" + std::to_string(i % 7) + "='2' xmlns:p" + n + "='u'" +
               (i % 3 ? " dd='z'" : "") + "/>";
    }
    xml += "</r>";
    XML_Parser parser = XML_ParserCreate(nullptr);
    ASSERT_NE(parser, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "reset parser" : "new parser");
        AttributePlaces places;
        XML_SetUserData(parser, &places);
        XML_SetStartElementHandler(parser, note_attribute_places);
        for (size_t at = 0; at < xml.size(); at += 1000) {
            const size_t n = std::min<size_t>(1000, xml.size() - at);
            ASSERT_EQ(XML_Parse(parser, xml.data() + at, static_cast<int>(n), at + n == xml.size()),
                      XML_STATUS_OK)
                << XML_ErrorString(XML_GetErrorCode(parser));
        }
        EXPECT_FALSE(places.two_names_in_one_place);
        EXPECT_GT(places.names.size(), 6000u);
        ASSERT_TRUE(XML_ParserReset(parser, nullptr));
    }
    XML_ParserFree(parser);
}

// An expat whose buffer requests differ from the expected ones gets the
// document copied into a buffer of its own: the caller's text is never
// lent to it nor written, and the tree and messages are the ordinary ones.
TEST(InputLoan, OtherBufferRequestsGetACopy)
{
    const struct {
        const char *label;
        buffer_requests requests;
    } parsers[] = {{"a larger buffer", buffer_requests::larger},
                   {"a small buffer, then grown", buffer_requests::grown}};
    for (size_t size : {7, 2048, 2049, 4097, 70000}) {
        const std::string xml = "<r>" + std::string(size - 7, 'a') + "</r>";
        const std::string bad = "<r>" + std::string(size - 7, 'a') + "</x>";
        for (const auto &p : parsers) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + p.label);
            // The block expat first asks for is the expected size only
            // for "grown" at 2048 bytes or fewer; that block is the buffer.
            const bool may_lend =
                p.requests == buffer_requests::grown &&
                tagtree::expected_buffer_request(1) == tagtree::expected_buffer_request(size);
            for (const std::string &text : {xml, bad}) {
                const Outcome ordinary = parse_with_limit(text, true, tagtree::default_piece_limit);
                // A copy in a block of its own, so that the memory checkers
                // see any write to it or read past it.
                char *block = static_cast<char *>(g_memdup2(text.data(), text.size()));
                const std::string_view caller(block, text.size());
                requests = p.requests;
                {
                    tagtree::input_loan loan(caller);
                    XML_Parser parser = tagtree::create_lending_parser(false);
                    ASSERT_NE(parser, nullptr);
                    const auto outcome =
                        loan.fill(parser, tagtree::expected_buffer_request(caller.size()));
                    EXPECT_EQ(outcome, may_lend ? tagtree::input_loan::outcome::lent
                                                : tagtree::input_loan::outcome::copied);
                    XML_ParserFree(parser);
                }
                const Outcome other = parse_with_limit(caller, true, tagtree::default_piece_limit);
                requests = buffer_requests::expat_s;
                EXPECT_EQ(other.tree, ordinary.tree);
                EXPECT_EQ(other.messages, ordinary.messages);
                EXPECT_EQ(caller, text) << "the caller's text was written";
                g_free(block);
            }
        }
    }
}

TEST(ParserCreation, FailureIsReportedAndReleasesTheBuffer)
{
    LogCapture log;
    fail_parser_creation = true;
    // A thread that has read nothing yet makes a parser for a small
    // document as well as for a large one.
    g_thread_join(g_thread_new(
        "first",
        [](gpointer) -> gpointer {
            const std::string large = "<a>" + std::string(100000, 'x') + "</a>";
            for (const std::string &xml : {std::string("<a/>"), large}) {
                EXPECT_EQ(tagtree_parse_string(xml.c_str()), nullptr);
                EXPECT_EQ(tagtree_parse_string_no_ns(xml.c_str()), nullptr);
                // The buffer is released even so; the leak checkers of the
                // sanitizer and valgrind runs see it.
                EXPECT_EQ(tagtree::parse_buffer(g_strdup(xml.c_str()), xml.size(), true), nullptr);
            }
            return nullptr;
        },
        nullptr));
    fail_parser_creation = false;
    EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING),
              std::vector<std::string>(6, "Cannot create the XML parser"));
    EXPECT_EQ(log.messages().size(), 6u);

    tagtree_node *root = tagtree_parse_string("<a/>");
    EXPECT_EQ(DescribeTree(root), "a");
    tagtree_free_tree(root);
}

// Salts the calling thread's parsers were given for reading a document
// in each mode, rounds times.
std::vector<unsigned long> salts_of_small_reads(int rounds)
{
    std::vector<unsigned long> salts;
    given_salts = &salts;
    for (int i = 0; i < rounds; ++i)
        for (auto parse : {tagtree_parse_string, tagtree_parse_string_no_ns}) {
            tagtree_node *root = parse("<a b='c'>d</a>");
            EXPECT_EQ(DescribeTree(root), "a[b=c]\"d\"");
            tagtree_free_tree(root);
        }
    given_salts = nullptr;
    return salts;
}

TEST(KeptParsers, EveryDocumentHasASaltOfItsOwn)
{
    std::vector<unsigned long> salts;
    // A thread of its own: its parsers and salts start with the test.
    g_thread_join(g_thread_new(
        "reader",
        [](gpointer data) -> gpointer {
            *static_cast<std::vector<unsigned long> *>(data) = salts_of_small_reads(100);
            return nullptr;
        },
        &salts));
    std::vector<unsigned long> mine = salts_of_small_reads(100);
    ASSERT_EQ(salts.size(), 200u) << "a document read without a salt set";
    salts.insert(salts.end(), mine.begin(), mine.end());
    std::sort(salts.begin(), salts.end());
    EXPECT_NE(salts.front(), 0u) << "0 asks expat to draw a salt";
    EXPECT_EQ(std::adjacent_find(salts.begin(), salts.end()), salts.end())
        << "two documents read with the same salt";
}

TEST(KeptParsers, ForkedChildNeverRepeatsItsParentsSalts)
{
    salts_of_small_reads(1);
    int link[2];
    ASSERT_EQ(pipe(link), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::vector<unsigned long> salts = salts_of_small_reads(1);
        const bool sent =
            salts.size() == 2 && write(link[1], salts.data(), sizeof(unsigned long) * 2) ==
                                     static_cast<ssize_t>(sizeof(unsigned long) * 2);
        _exit(sent ? 0 : 1);
    }
    close(link[1]);
    std::vector<unsigned long> theirs(2);
    const ssize_t got = read(link[0], theirs.data(), sizeof(unsigned long) * 2);
    close(link[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof(unsigned long) * 2));
    const std::vector<unsigned long> mine = salts_of_small_reads(1);
    ASSERT_EQ(mine.size(), 2u);
    for (unsigned long salt : theirs)
        EXPECT_EQ(std::count(mine.begin(), mine.end(), salt), 0) << "a salt shared after fork";
}

}  // namespace
