// SPDX-License-Identifier: MIT
// Times libtagtree's operations against expat's empty-handler floor,
// libxml2, pugixml and tinyxml2, on the same generated documents.
//
// Own options (besides Google Benchmark's):
//   --sizes=1,10,100   document sizes in MB
//   --shapes=a,b       shapes (default: all)
//   --tmpdir=DIR       where the files for loading and saving go
//   --repetitions=N    repetitions of each operation (default 5, 3 at
//                      100 MB); each is written to the JSON output, so that
//                      the spread between them can be judged
//   --smoke            1 MB, two repetitions: proves the benchmark runs
//   --small            only the small documents (200 B and 2 KB): parse and
//                      release of many in a row, per document
// The CPUs the process may run on are recorded in the output's context
// ("cpus"): scripts/bench pins each process to one.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sched.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <vector>

#include "documents.h"
#include "tagtree.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    // The duration is converted to double seconds, the unit in which every operation here returns
    // its time and which SetIterationTime expects in run.
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// glibc keeps freed small blocks aside and merges them only at the next
// large allocation. Forcing that merge right after a release makes each
// timed operation pay for its own releases and not for the previous one's:
// it is timed with the release it belongs to, and kept out of the timing
// of an operation that merely follows an untimed release.
void settle_heap()
{
    // The request must be large by glibc's measure, because a small one could be served from the
    // kept blocks without merging them.
    void *volatile block = std::malloc(64 * 1024);  // volatile: the pair stays
    std::free(block);
}

// Warnings logged by the library during an operation; any is a fault here,
// since every benchmark document is well formed.
struct LogWatch {
    // Counts up until an operation zeroes it. The tagtree parse, load, free and save timings do so
    // just before calling the library, so that an earlier operation's warning is not charged to
    // them.
    int warnings = 0;
    std::string last;
};
LogWatch log_watch;

// Installed by main as GLib's default handler. Messages below warning level are dropped without
// printing, which also keeps console output out of the timed sections.
void watch_log(const gchar *, GLogLevelFlags level, const gchar *message, gpointer)
{
    // The level is a bit mask that can carry flags beside the severity, hence the test by bits and
    // not by equality.
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
        ++log_watch.warnings;
        log_watch.last = message ? message : "";
    }
}

// The two silent handlers replace libxml2's default printing to stderr. A refusal is still
// reported, because libxml2_error reads the last error from the library itself.
void XMLCALL silent_generic(void *, const char *, ...) {}
void XMLCALL silent_structured(void *, xmlErrorPtr) {}

// Turns libxml2's last error into text that fits on one line of the benchmark report, with
// "rejected" standing in when no message is recorded.
std::string libxml2_error()
{
    xmlErrorPtr error = xmlGetLastError();
    std::string text = error && error->message ? error->message : "rejected";
    // libxml2 ends its messages with a newline, which would break the line in the report.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Read when document() builds the file names, so --tmpdir has to be applied before the benchmarks
// run, as main does.
std::string temp_dir = "/tmp";

// The length of the text the last writing operation produced, reported
// beside its time (0: the operation writes nothing to compare).
std::size_t output_bytes = 0;

// One generated document and the trees built from it, kept while the
// benchmarks of that document run and dropped when the next one starts.
struct Document {
    // Borrowed, and compared by address in document(), so the same Shape object must be passed for
    // the cached document to be found again.
    const bench::Shape *shape = nullptr;
    std::size_t size_mb = 0;
    std::string xml;
    // Counted from the generated text independently of the trees: the element count checks the
    // walks, and the depth sum predicts the size of indented output.
    bench::DocumentStats stats;
    std::string path;              // the document as a file, for loading
    std::string out_path;          // where saving writes
    // Null until tt_tree first needs it, then shared by the writing, saving, searching and walking
    // operations, which must leave it unchanged for the ones after them.
    tagtree_node *tree = nullptr;  // namespace-aware parse
    // What tagtree's searches found, which the peers' must find too (0:
    // not searched yet).
    std::size_t found = 0;
    // Filled by tagtree's own search through tt_list. If a benchmark filter leaves that search
    // out, this stays 0 and check_found skips the comparison.
    std::size_t found_with_attribute = 0;
    // The peers' trees are likewise built on first use, so a run limited to one library does not
    // hold the others' trees in memory.
    xmlDocPtr libxml2_doc = nullptr;
    std::unique_ptr<pugi::xml_document> pugi_doc;
    std::unique_ptr<tinyxml2::XMLDocument> tiny_doc;

    // Output of the indented writers: every element's start and end tag is
    // indented two spaces per level.
    unsigned long long indented_bytes() const { return xml.size() + 4 * stats.depth_sum; }

    // The Document owns its trees and both temporary files, so dropping it frees the memory and
    // removes the files. The two smart pointers release the pugixml and tinyxml2 trees after this
    // body.
    ~Document()
    {
        tagtree_free_tree(tree);
        if (libxml2_doc)
            xmlFreeDoc(libxml2_doc);
        if (!path.empty())
            unlink(path.c_str());
        if (!out_path.empty())
            unlink(out_path.c_str());
    }
};

// Big outputs would not fit in memory: the indented form of a deep chain
// grows with the square of its depth.
constexpr unsigned long long output_limit = 4000000000ULL;

// Returns true and fills in error when the indented form would pass the limit; run then reports
// the benchmark as skipped. Callers must ask before they start writing.
bool too_big_to_write(const Document &doc, std::string &error)
{
    // With 1000000 bytes of XML and a depth sum of 1000000000, the estimate is 1000000 + 4 *
    // 1000000000 = 4001000000, just over the limit. Exactly 4000000000 would still be written.
    if (doc.indented_bytes() <= output_limit)
        return false;
    // The division truncates, so 4001000000 bytes are reported as 4 GB.
    error = "skipped: indented output would be " +
            std::to_string(doc.indented_bytes() / 1000000000ULL) +
            " GB (it grows with the square of the depth)";
    return true;
}

// tt_: libtagtree's side of each measurement (pugi_, tiny_ and peer_ are
// the peers'), kept apart from the library's own tagtree_ names.
tagtree_node *tt_tree(Document &doc, std::string &error)
{
    // Parsed on the first request and kept in the Document, which frees it. Callers ask before
    // starting their clock, so the parse is never part of a write, search or walk time. After a
    // failure the pointer stays null and the next call tries again.
    if (!doc.tree) {
        doc.tree = tagtree_parse_string(doc.xml.c_str());
        if (!doc.tree)
            error = "tagtree_parse_string returned null";
    }
    return doc.tree;
}

xmlDocPtr libxml2_tree(Document &doc, std::string &error)
{
    // Same caching as tt_tree. Options 0 leave libxml2's built-in limits in force, so a document
    // that exceeds them comes back as a refusal and not as a tree.
    if (!doc.libxml2_doc) {
        doc.libxml2_doc =
            xmlReadMemory(doc.xml.data(), static_cast<int>(doc.xml.size()), nullptr, nullptr, 0);
        if (!doc.libxml2_doc)
            error = "refused: " + libxml2_error();
    }
    return doc.libxml2_doc;
}

// pugixml and tinyxml2: what the two DOM peers differ in, for the
// measurements they both take in the same shape (peer_*).
struct Pugixml {
    using Tree = pugi::xml_document;
    using Element = pugi::xml_node;
    static std::unique_ptr<Tree> &kept(Document &doc) { return doc.pugi_doc; }
    // Null when read, else why not.
    static const char *parse(Tree &tree, const std::string &xml)
    {
        pugi::xml_parse_result result = tree.load_buffer(xml.data(), xml.size());
        return result ? nullptr : result.description();
    }
    static const char *load(Tree &tree, const char *path)
    {
        pugi::xml_parse_result result = tree.load_file(path);
        return result ? nullptr : result.description();
    }
    static bool save_file(Tree &tree, const char *path)
    {
        return tree.save_file(path, "  ", pugi::format_indent);
    }
    static constexpr const char *cannot_save = "pugixml could not save the file";
    static Element root(Tree &tree) { return tree.document_element(); }
    static Element first_child(Element n)
    {
        return n.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; });
    }
    static Element next_sibling(Element n)
    {
        for (n = n.next_sibling(); n && n.type() != pugi::node_element; n = n.next_sibling()) {
        }
        return n;
    }
};

struct Tinyxml2 {
    using Tree = tinyxml2::XMLDocument;
    using Element = const tinyxml2::XMLElement *;
    static std::unique_ptr<Tree> &kept(Document &doc) { return doc.tiny_doc; }
    static const char *parse(Tree &tree, const std::string &xml)
    {
        return tree.Parse(xml.data(), xml.size()) == tinyxml2::XML_SUCCESS ? nullptr
                                                                           : tree.ErrorStr();
    }
    static const char *load(Tree &tree, const char *path)
    {
        return tree.LoadFile(path) == tinyxml2::XML_SUCCESS ? nullptr : tree.ErrorStr();
    }
    static bool save_file(Tree &tree, const char *path)
    {
        return tree.SaveFile(path) == tinyxml2::XML_SUCCESS;
    }
    static constexpr const char *cannot_save = "tinyxml2 could not save the file";
    static Element root(Tree &tree) { return tree.RootElement(); }
    static Element first_child(Element n) { return n->FirstChildElement(); }
    static Element next_sibling(Element n) { return n->NextSiblingElement(); }
};

// The peer's tree of the document, read once and kept.
template <typename Peer>
typename Peer::Tree *peer_tree(Document &doc, std::string &error)
{
    std::unique_ptr<typename Peer::Tree> &kept = Peer::kept(doc);
    if (!kept) {
        auto parsed = std::make_unique<typename Peer::Tree>();
        if (const char *refusal = Peer::parse(*parsed, doc.xml)) {
            error = std::string("refused: ") + refusal;
            return nullptr;
        }
        kept = std::move(parsed);
    }
    return kept.get();
}

template <typename Element>
void count_element(Element, void *counter)
{
    ++*static_cast<std::size_t *>(counter);
}

// At most one document is alive at a time. document() replaces it and main drops it after the last
// benchmark.
std::unique_ptr<Document> current;

// Returns the cached document if shape and size match, and otherwise builds a new one. The
// reference stays valid until a call with another shape or size, which destroys the object behind
// it.
Document &document(const bench::Shape &shape, std::size_t size_mb)
{
    if (current && current->shape == &shape && current->size_mb == size_mb)
        return *current;
    // The old document goes before the new one is generated, so that the text and up to four trees
    // of one do not share memory with the next.
    current.reset();
    auto doc = std::make_unique<Document>();
    doc->shape = &shape;
    doc->size_mb = size_mb;
    // A megabyte is 1000000 bytes here, so size 10 asks the generator for 10000000.
    doc->xml = bench::generate(shape, size_mb * 1000000);
    doc->stats = bench::document_stats(doc->xml);
    // The process id keeps concurrent runs apart in a shared directory, and shape and size keep
    // documents apart: process 1234 with size 10 gives a stem that starts with tagtree-bench-1234-
    // and ends in -10.
    std::string stem = temp_dir + "/tagtree-bench-" + std::to_string(getpid()) + "-" + shape.name +
                       "-" + std::to_string(size_mb);
    doc->path = stem + ".xml";
    doc->out_path = stem + "-saved.xml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before any benchmark loads it.
    std::ofstream(doc->path, std::ios::binary) << doc->xml;
    current = std::move(doc);
    return *current;
}

// ---- expat with empty handlers: the least any expat-based parse pays ----

void XMLCALL empty_start(void *, const XML_Char *, const XML_Char **) {}
// Empty on purpose: with handlers set, expat still has to prepare the names, attributes and text
// and make the calls, as it must for any real user of it.
void XMLCALL empty_end(void *, const XML_Char *) {}
void XMLCALL empty_text(void *, const XML_Char *, int) {}
void XMLCALL empty_ns_start(void *, const XML_Char *, const XML_Char *) {}
void XMLCALL empty_ns_end(void *, const XML_Char *) {}

// expat with empty handlers: a parser made, run over xml and freed, as a
// program that only checks a document would; false where it was refused.
bool expat_floor_read(const std::string &xml, bool namespaces)
{
    XML_Parser parser = namespaces ? XML_ParserCreateNS(nullptr, '*') : XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, empty_start, empty_end);
    XML_SetCharacterDataHandler(parser, empty_text);
    if (namespaces) {
        XML_SetNamespaceDeclHandler(parser, empty_ns_start, empty_ns_end);
        XML_SetReturnNSTriplet(parser, 0);
    }
    bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

double expat_floor(Document &doc, std::string &error, bool namespaces)
{
    auto start = Clock::now();
    bool ok = expat_floor_read(doc.xml, namespaces);
    double elapsed = seconds_since(start);
    if (!ok)
        error = "refused by expat";
    return elapsed;
}

// ---- libtagtree ----------------------------------------------------------

using ParseFn = tagtree_node *(*)(const char *);

// Accepts a tree only if it is non-null and no warning was logged. It looks at the running count,
// so the caller must zero log_watch.warnings before it parses.
bool check_parsed(tagtree_node *root, std::string &error)
{
    if (!root) {
        error = "parse returned null";
        return false;
    }
    if (log_watch.warnings) {
        error = "parse warned: " + log_watch.last;
        return false;
    }
    return true;
}

// Times one parse by the given function, and also the release if with_free is set. The release
// runs either way, so both variants do the same work and leave the heap in the same state; only
// what is added to the time differs.
double tt_parse(Document &doc, std::string &error, ParseFn parse, bool with_free)
{
    log_watch.warnings = 0;
    auto start = Clock::now();
    tagtree_node *root = parse(doc.xml.c_str());
    double elapsed = seconds_since(start);
    if (!check_parsed(root, error))
        return elapsed;
    // The clock restarts here so that the checks in between stay out of the total.
    start = Clock::now();
    tagtree_free_tree(root);
    settle_heap();
    if (with_free)
        elapsed += seconds_since(start);
    return elapsed;
}

// Like tt_parse, but reading from the file that document() wrote. The release is never timed here.
double tt_load(Document &doc, std::string &error, ParseFn load)
{
    log_watch.warnings = 0;
    auto start = Clock::now();
    tagtree_node *root = load(doc.path.c_str());
    double elapsed = seconds_since(start);
    if (check_parsed(root, error))
        tagtree_free_tree(root);
    settle_heap();
    return elapsed;
}

// Times the release alone. The tree has to be parsed anew for each call, since it is gone
// afterwards, and the cached tree must survive for other operations.
double tt_free(Document &doc, std::string &error)
{
    log_watch.warnings = 0;
    tagtree_node *root = tagtree_parse_string(doc.xml.c_str());
    if (!check_parsed(root, error))
        return 0;
    // Clears up what the parse itself left behind, so that the timed release does not pay for it.
    settle_heap();
    auto start = Clock::now();
    tagtree_free_tree(root);
    settle_heap();
    return seconds_since(start);
}

// Times one of tagtree's serializers on the cached tree. The size check comes first, so a document
// that would be skipped is not parsed for nothing.
double tt_write(Document &doc, std::string &error, char *(*write)(tagtree_node *))
{
    if (too_big_to_write(doc, error))
        return 0;
    tagtree_node *root = tt_tree(doc, error);
    if (!root)
        return 0;
    auto start = Clock::now();
    char *text = write(root);
    double elapsed = seconds_since(start);
    // Measured after the clock has stopped, as strlen has to run through the whole output.
    output_bytes = text ? std::strlen(text) : 0;
    // A coarse check that real output came back: for a 1000000 byte document, anything under
    // 500000 bytes is an error, and a null result counts as 0.
    if (output_bytes < doc.xml.size() / 2)
        error = "serializer output missing or short";
    // The serializer's text belongs to the caller and is released with GLib's allocator.
    g_free(text);
    return elapsed;
}

// Saves the cached tree to out_path, overwriting what the previous iteration saved. It leaves
// output_bytes alone, so no output size is reported for it.
double tt_save(Document &doc, std::string &error)
{
    if (too_big_to_write(doc, error))
        return 0;
    tagtree_node *root = tt_tree(doc, error);
    if (!root)
        return 0;
    log_watch.warnings = 0;
    auto start = Clock::now();
    tagtree_save_file(root, doc.out_path.c_str());
    double elapsed = seconds_since(start);
    // Failure is recognized by a logged warning, which is why the count is zeroed before the call.
    if (log_watch.warnings)
        error = "save warned: " + log_watch.last;
    return elapsed;
}

// Runs a search or listing, checking its length against expat's count
// where the count is known; *count receives the length.
double tt_list(Document &doc, std::string &error,
               const std::function<GList *(tagtree_node *)> &list, std::size_t expected,
               std::size_t *count = nullptr)
{
    tagtree_node *root = tt_tree(doc, error);
    if (!root)
        return 0;
    auto start = Clock::now();
    // Only the building of the list is timed; counting it below means following every link and is
    // left out.
    GList *found = list(root);
    double elapsed = seconds_since(start);
    const std::size_t length = g_list_length(found);
    // An expected length of 0 means that none is known, and the comparison is skipped.
    if (expected && length != expected)
        error =
            "list holds " + std::to_string(length) + " nodes, expected " + std::to_string(expected);
    if (count)
        *count = length;
    // Frees the list cells and not the nodes they point to, which still belong to the cached tree.
    g_list_free(found);
    return elapsed;
}

void count_node(tagtree_node *, gpointer counter)
{
    ++*static_cast<std::size_t *>(counter);
}

// Times a depth-first or breadth-first walk, whichever function is passed. The order is not
// checked, only that the number of calls equals the number of elements in the document.
double tt_walk(Document &doc, std::string &error,
               void (*walk)(tagtree_node *, tagtree_node_func, gpointer))
{
    tagtree_node *root = tt_tree(doc, error);
    if (!root)
        return 0;
    std::size_t visited = 0;
    auto start = Clock::now();
    walk(root, count_node, &visited);
    double elapsed = seconds_since(start);
    if (visited != doc.stats.elements)
        error = "walk visited " + std::to_string(visited) + " nodes, expected " +
                std::to_string(doc.stats.elements);
    return elapsed;
}

// ---- libxml2 ---------------------------------------------------------------

double libxml2_parse(Document &doc, std::string &error, bool with_free)
{
    // Parses the same bytes with the same options as libxml2_tree, but into a tree that is
    // released again on each call.
    auto start = Clock::now();
    xmlDocPtr parsed =
        xmlReadMemory(doc.xml.data(), static_cast<int>(doc.xml.size()), nullptr, nullptr, 0);
    double elapsed = seconds_since(start);
    if (!parsed) {
        error = "refused: " + libxml2_error();
        return elapsed;
    }
    // As in tt_parse, the release is always done and counted only on request.
    start = Clock::now();
    xmlFreeDoc(parsed);
    settle_heap();
    if (with_free)
        elapsed += seconds_since(start);
    return elapsed;
}

double libxml2_dump(Document &doc, std::string &error)
{
    xmlDocPtr parsed = libxml2_tree(doc, error);
    // Asks for the tree first, so a document that libxml2 refuses is reported as refused even if
    // its output would also be too big.
    if (!parsed || too_big_to_write(doc, error))
        return 0;
    xmlChar *text = nullptr;
    int size = 0;
    auto start = Clock::now();
    // libxml2 allocates the buffer and hands it over, so it must be released with xmlFree. The
    // final 1 asks for indented output, in line with the other writers.
    xmlDocDumpFormatMemory(parsed, &text, &size, 1);
    double elapsed = seconds_since(start);
    output_bytes = static_cast<std::size_t>(size);
    xmlFree(text);
    return elapsed;
}

// ---- pugixml ---------------------------------------------------------------

// The peers have no breadth-first walk: their elements level by level,
// each level's in document order, kept in two lists of one level each.
// first_child and next_sibling give a node's first child element and the
// next element after it (null-like values end them).
template <typename Node, typename FirstChild, typename NextSibling, typename Visit>
void level_order(Node root, FirstChild first_child, NextSibling next_sibling, Visit &&visit)
{
    std::vector<Node> level{root}, next;
    while (!level.empty()) {
        for (Node node : level) {
            visit(node);
            for (Node child = first_child(node); child; child = next_sibling(child))
                next.push_back(child);
        }
        level.swap(next);
        next.clear();
    }
}

// pugixml's own depth-first walk, calling back at every node; elements
// are counted, as tagtree's walk visits only those.
struct CountingWalker : pugi::xml_tree_walker {
    std::size_t elements = 0;
    bool for_each(pugi::xml_node &node) override
    {
        // The comparison adds 1 for an element and 0 for text, comments and other nodes, which the
        // walker is called for as well.
        elements += node.type() == pugi::node_element;
        // Returning false would end the traversal early and make the count fall short.
        return true;
    }
};

double pugi_walk(Document &doc, std::string &error)
{
    pugi::xml_document *parsed = peer_tree<Pugixml>(doc, error);
    if (!parsed)
        return 0;
    CountingWalker walker;
    auto start = Clock::now();
    parsed->traverse(walker);
    double elapsed = seconds_since(start);
    // traverse leaves out the node it starts at, here the document.
    if (walker.elements != doc.stats.elements)
        error = "walk visited " + std::to_string(walker.elements) + " elements, expected " +
                std::to_string(doc.stats.elements);
    return elapsed;
}

// pugixml's search for every element of a name (and with an attribute
// value, or without the attribute): an XPath query over the document.
double pugi_find(Document &doc, std::string &error, bool with_attribute)
{
    pugi::xml_document *parsed = peer_tree<Pugixml>(doc, error);
    if (!parsed)
        return 0;
    const bench::Shape &shape = *doc.shape;
    std::string query = std::string("//") + (shape.written_tag ? shape.written_tag : shape.tag);
    if (with_attribute) {
        std::string attr = shape.written_attr_name ? shape.written_attr_name : shape.attr_name;
        query += shape.attr_value ? "[@" + attr + "='" + shape.attr_value + "']"
                                  : "[not(@" + attr + ")]";
    }
    auto start = Clock::now();
    pugi::xpath_node_set found = parsed->select_nodes(query.c_str());
    double elapsed = seconds_since(start);
    if (found.empty())
        error = "query " + query + " found nothing";
    return elapsed;
}

// Collects the pieces pugixml hands out into one string, so that its save yields the whole text in
// memory as the other libraries' writers do. The string's growth is part of the timed work.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void *data, size_t size) override
    {
        out.append(static_cast<const char *>(data), size);
    }
};

double pugi_save(Document &doc, std::string &error)
{
    pugi::xml_document *parsed = peer_tree<Pugixml>(doc, error);
    if (!parsed || too_big_to_write(doc, error))
        return 0;
    StringWriter writer;
    auto start = Clock::now();
    parsed->save(writer, "  ", pugi::format_indent);
    double elapsed = seconds_since(start);
    output_bytes = writer.out.size();
    return elapsed;
}

// tinyxml2's walk and searches, which it has no function for: every
// element in document order, through a callback called by pointer as
// tagtree's walks call theirs; a search collects the elements of the
// shape's written name (and attribute) as tagtree's lists do.

// Whether an element with the attribute value (null: none) matches the
// shape's attribute search.
bool attribute_matches(const char *value, const char *wanted)
{
    // With a wanted value, the attribute must be present and equal. With none, the attribute must
    // be absent, so an empty but present attribute does not match.
    return wanted ? value && std::strcmp(value, wanted) == 0 : !value;
}

// Reports a count that differs from the expected one, unless the expected count is 0, which means
// there is nothing to compare with.
void check_found(std::size_t found, std::size_t expected, std::string &error)
{
    if (expected && found != expected)
        error = "found " + std::to_string(found) + " elements, tagtree " + std::to_string(expected);
}

// ---- tinyxml2 --------------------------------------------------------------

double tiny_print(Document &doc, std::string &error)
{
    tinyxml2::XMLDocument *parsed = peer_tree<Tinyxml2>(doc, error);
    if (!parsed || too_big_to_write(doc, error))
        return 0;
    auto start = Clock::now();
    tinyxml2::XMLPrinter printer;
    parsed->Print(&printer);
    double elapsed = seconds_since(start);
    output_bytes = static_cast<std::size_t>(printer.CStrSize()) - 1;
    return elapsed;
}

// Visits root and everything below it in document order, without recursion, so a very deep chain
// uses no more stack than a flat document. root must not be null.
template <typename Visit>
void tiny_elements(const tinyxml2::XMLElement *root, Visit &&visit)
{
    const tinyxml2::XMLElement *node = root;
    for (;;) {
        visit(node);
        // Goes down first, then sideways, then up. For a with children b and d, where b holds c,
        // it visits a, b and c; c has neither child nor sibling, so it climbs to b and finds d;
        // after d it climbs to a and returns.
        const tinyxml2::XMLElement *next = node->FirstChildElement();
        while (!next) {
            // Must be tested before looking for a sibling, as the walk would otherwise leave the
            // subtree. It also ensures that the climb below starts under root, where the parent is
            // an element.
            if (node == root)
                return;
            next = node->NextSiblingElement();
            if (!next)
                node = node->Parent()->ToElement();
        }
        node = next;
    }
}

double tiny_walk(Document &doc, std::string &error)
{
    tinyxml2::XMLDocument *parsed = peer_tree<Tinyxml2>(doc, error);
    if (!parsed)
        return 0;
    void (*volatile callback)(const tinyxml2::XMLElement *, void *) =
        count_element<const tinyxml2::XMLElement *>;
    std::size_t visited = 0;
    auto start = Clock::now();
    tiny_elements(parsed->RootElement(),
                  [&](const tinyxml2::XMLElement *n) { callback(n, &visited); });
    double elapsed = seconds_since(start);
    check_found(visited, doc.stats.elements, error);
    return elapsed;
}

double tiny_find(Document &doc, std::string &error, bool with_attribute)
{
    tinyxml2::XMLDocument *parsed = peer_tree<Tinyxml2>(doc, error);
    if (!parsed)
        return 0;
    const bench::Shape &shape = *doc.shape;
    std::vector<const tinyxml2::XMLElement *> found;
    auto start = Clock::now();
    tiny_elements(parsed->RootElement(), [&](const tinyxml2::XMLElement *n) {
        if (std::strcmp(n->Name(), shape.written_tag ? shape.written_tag : shape.tag) != 0)
            return;
        const char *attr = shape.written_attr_name ? shape.written_attr_name : shape.attr_name;
        if (with_attribute && !attribute_matches(n->Attribute(attr), shape.attr_value))
            return;
        found.push_back(n);
    });
    double elapsed = seconds_since(start);
    check_found(found.size(), with_attribute ? doc.found_with_attribute : doc.found, error);
    return elapsed;
}

// ---- pugixml and tinyxml2 alike --------------------------------------------

template <typename Peer>
double peer_parse(Document &doc, std::string &error, bool with_free)
{
    auto parsed = std::make_unique<typename Peer::Tree>();
    auto start = Clock::now();
    const char *refusal = Peer::parse(*parsed, doc.xml);
    double elapsed = seconds_since(start);
    if (refusal)
        error = std::string("refused: ") + refusal;
    start = Clock::now();
    parsed.reset();
    settle_heap();
    if (with_free)
        elapsed += seconds_since(start);
    return elapsed;
}

template <typename Peer>
double peer_free(Document &doc, std::string &error)
{
    auto parsed = std::make_unique<typename Peer::Tree>();
    if (const char *refusal = Peer::parse(*parsed, doc.xml)) {
        error = std::string("refused: ") + refusal;
        return 0;
    }
    settle_heap();
    auto start = Clock::now();
    parsed.reset();
    settle_heap();
    return seconds_since(start);
}

template <typename Peer>
double peer_load(Document &doc, std::string &error)
{
    auto parsed = std::make_unique<typename Peer::Tree>();
    auto start = Clock::now();
    const char *refusal = Peer::load(*parsed, doc.path.c_str());
    double elapsed = seconds_since(start);
    if (refusal)
        error = std::string("refused: ") + refusal;
    parsed.reset();
    settle_heap();
    return elapsed;
}

template <typename Peer>
double peer_save_file(Document &doc, std::string &error)
{
    typename Peer::Tree *parsed = peer_tree<Peer>(doc, error);
    if (!parsed || too_big_to_write(doc, error))
        return 0;
    auto start = Clock::now();
    bool saved = Peer::save_file(*parsed, doc.out_path.c_str());
    double elapsed = seconds_since(start);
    if (!saved)
        error = Peer::cannot_save;
    return elapsed;
}

// Breadth-first over the elements, through a callback called by pointer
// as tagtree's walks call theirs.
template <typename Peer>
double peer_walk_width(Document &doc, std::string &error)
{
    typename Peer::Tree *parsed = peer_tree<Peer>(doc, error);
    if (!parsed)
        return 0;
    void (*volatile callback)(typename Peer::Element, void *) =
        count_element<typename Peer::Element>;
    std::size_t visited = 0;
    auto start = Clock::now();
    level_order(
        Peer::root(*parsed), [](typename Peer::Element n) { return Peer::first_child(n); },
        [](typename Peer::Element n) { return Peer::next_sibling(n); },
        [&](typename Peer::Element n) { callback(n, &visited); });
    double elapsed = seconds_since(start);
    check_found(visited, doc.stats.elements, error);
    return elapsed;
}

// ---- small documents -------------------------------------------------------

// Programs read many small files (configuration, messages): each document
// is read and released on its own, as a fresh parse, many in a row per
// timed iteration so that the clock sees milliseconds. Rows are named
// small.LIBRARY.OPERATION/SHAPE/BYTES, and their times are per document.
const std::vector<std::size_t> small_sizes = {200, 2000};
const std::vector<std::string> small_shapes = {"wide", "attrs", "ns", "mixed"};

// One document read and released; false where it was refused.
using SmallRead = bool (*)(const std::string &xml);

template <ParseFn parse>
bool small_tagtree(const std::string &xml)
{
    tagtree_node *root = parse(xml.c_str());
    tagtree_free_tree(root);
    return root && !log_watch.warnings;
}

bool small_tinyxml2(const std::string &xml)
{
    tinyxml2::XMLDocument tree;
    return tree.Parse(xml.data(), xml.size()) == tinyxml2::XML_SUCCESS;
}

struct SmallBenchmark {
    const char *name;
    SmallRead read;
};

const std::vector<SmallBenchmark> small_operations = {
    {"small.expat.floor", [](const std::string &xml) { return expat_floor_read(xml, false); }},
    {"small.expat.floor_ns", [](const std::string &xml) { return expat_floor_read(xml, true); }},
    {"small.tagtree.parse_free", small_tagtree<tagtree_parse_string>},
    {"small.tagtree.parse_free_no_ns", small_tagtree<tagtree_parse_string_no_ns>},
    {"small.tinyxml2.parse_free", small_tinyxml2},
};

void run_small(benchmark::State &state, const std::string *xml, SmallRead read, int documents)
{
    log_watch.warnings = 0;
    bool ok = read(*xml);  // untimed: first-use set-up
    settle_heap();
    for (auto _ : state) {
        if (!ok)
            break;
        auto start = Clock::now();
        for (int i = 0; i < documents; ++i)
            ok &= read(*xml);
        settle_heap();
        state.SetIterationTime(seconds_since(start) / documents);
    }
    if (!ok) {
        state.SkipWithError("refused or warned");
        return;
    }
    state.counters["doc_bytes"] = static_cast<double>(xml->size());
    state.counters["documents"] = documents;
}

// The small documents' rows, each document generated once.
void register_small(bool smoke, int repetitions_wanted)
{
    static std::vector<std::unique_ptr<std::string>> documents;
    for (std::size_t size : small_sizes) {
        for (const std::string &shape_name : small_shapes) {
            const bench::Shape *shape = bench::find_shape(shape_name);
            documents.push_back(std::make_unique<std::string>(bench::generate(*shape, size)));
            const std::string *xml = documents.back().get();
            // Some 20 ms of reading per iteration (2 ms in a smoke run).
            int in_a_row = static_cast<int>((smoke ? 400000 : 4000000) / size);
            for (const SmallBenchmark &op : small_operations) {
                std::string name =
                    std::string(op.name) + "/" + shape_name + "/" + std::to_string(size);
                benchmark::RegisterBenchmark(name.c_str(), run_small, xml, op.read, in_a_row)
                    ->UseManualTime()
                    ->Unit(benchmark::kMicrosecond)
                    ->Iterations(smoke ? 3 : 10)
                    ->Repetitions(repetitions_wanted > 0 ? repetitions_wanted
                                  : smoke                ? 2
                                                         : 5)
                    ->DisplayAggregatesOnly(true);
            }
        }
    }
}

// ---- registration ----------------------------------------------------------

using Operation = std::function<double(Document &, std::string &)>;

// One row of the table from operations(). run returns the elapsed seconds, or sets the error
// string, in which case the returned time is ignored.
struct Benchmark {
    const char *name;  // "library.operation"
    Operation run;
};

std::vector<Benchmark> operations(const bench::Shape &shape)
{
    return {
        {"expat.floor", [](Document &d, std::string &e) { return expat_floor(d, e, false); }},
        {"expat.floor_ns", [](Document &d, std::string &e) { return expat_floor(d, e, true); }},
        {"tagtree.parse",
         [](Document &d, std::string &e) { return tt_parse(d, e, tagtree_parse_string, false); }},
        {"tagtree.parse_no_ns",
         [](Document &d, std::string &e) {
             return tt_parse(d, e, tagtree_parse_string_no_ns, false);
         }},
        {"tagtree.parse_free",
         [](Document &d, std::string &e) { return tt_parse(d, e, tagtree_parse_string, true); }},
        {"tagtree.parse_free_no_ns",
         [](Document &d, std::string &e) {
             return tt_parse(d, e, tagtree_parse_string_no_ns, true);
         }},
        {"tagtree.load_file",
         [](Document &d, std::string &e) { return tt_load(d, e, tagtree_load_file); }},
        {"tagtree.load_file_no_ns",
         [](Document &d, std::string &e) { return tt_load(d, e, tagtree_load_file_no_ns); }},
        {"tagtree.free", tt_free},
        {"tagtree.get_xml",
         [](Document &d, std::string &e) { return tt_write(d, e, tagtree_get_xml); }},
        {"tagtree.get_xml_escape_newline",
         [](Document &d, std::string &e) {
             return tt_write(d, e, tagtree_get_xml_escape_newline);
         }},
        {"tagtree.save_file", tt_save},
        {"tagtree.find_tags",
         [&shape](Document &d, std::string &e) {
             return tt_list(
                 d, e, [&shape](tagtree_node *root) { return tagtree_find_tags(root, shape.tag); },
                 0, &d.found);
         }},
        {"tagtree.find_tags_with_attribute",
         [&shape](Document &d, std::string &e) {
             return tt_list(
                 d, e,
                 [&shape](tagtree_node *root) {
                     return tagtree_find_tags_with_attribute(root, shape.tag, shape.attr_name,
                                                             shape.attr_value);
                 },
                 0, &d.found_with_attribute);
         }},
        {"tagtree.get_all_tags",
         [](Document &d, std::string &e) {
             return tt_list(d, e, tagtree_get_all_tags, d.stats.elements);
         }},
        {"tagtree.iterate_depth",
         [](Document &d, std::string &e) { return tt_walk(d, e, tagtree_iterate_depth); }},
        {"tagtree.iterate_width",
         [](Document &d, std::string &e) { return tt_walk(d, e, tagtree_iterate_width); }},
        {"libxml2.parse", [](Document &d, std::string &e) { return libxml2_parse(d, e, false); }},
        {"libxml2.parse_free",
         [](Document &d, std::string &e) { return libxml2_parse(d, e, true); }},
        {"libxml2.dump", libxml2_dump},
        {"pugixml.parse",
         [](Document &d, std::string &e) { return peer_parse<Pugixml>(d, e, false); }},
        {"pugixml.parse_free",
         [](Document &d, std::string &e) { return peer_parse<Pugixml>(d, e, true); }},
        {"pugixml.save", pugi_save},
        {"pugixml.load_file", peer_load<Pugixml>},
        {"pugixml.free", peer_free<Pugixml>},
        {"pugixml.save_file", peer_save_file<Pugixml>},
        {"pugixml.iterate_depth", pugi_walk},
        {"pugixml.iterate_width", peer_walk_width<Pugixml>},
        {"pugixml.find_tags", [](Document &d, std::string &e) { return pugi_find(d, e, false); }},
        {"pugixml.find_tags_with_attribute",
         [](Document &d, std::string &e) { return pugi_find(d, e, true); }},
        {"tinyxml2.parse",
         [](Document &d, std::string &e) { return peer_parse<Tinyxml2>(d, e, false); }},
        {"tinyxml2.parse_free",
         [](Document &d, std::string &e) { return peer_parse<Tinyxml2>(d, e, true); }},
        {"tinyxml2.print", tiny_print},
        {"tinyxml2.load_file", peer_load<Tinyxml2>},
        {"tinyxml2.free", peer_free<Tinyxml2>},
        {"tinyxml2.save_file", peer_save_file<Tinyxml2>},
        {"tinyxml2.iterate_depth", tiny_walk},
        {"tinyxml2.iterate_width", peer_walk_width<Tinyxml2>},
        {"tinyxml2.find_tags", [](Document &d, std::string &e) { return tiny_find(d, e, false); }},
        {"tinyxml2.find_tags_with_attribute",
         [](Document &d, std::string &e) { return tiny_find(d, e, true); }},
    };
}

void run(benchmark::State &state, const bench::Shape *shape, std::size_t size_mb,
         const Operation &operation)
{
    // Fetched before the timing loop, so generating the document, or replacing the previous one,
    // is not measured.
    Document &doc = document(*shape, size_mb);
    std::string error;
    if (!doc.stats.well_formed)
        error = "generated document is not well formed";
    // Once per operation and process, untimed: the first call pays for
    // touching fresh heap and code, which the repetitions are not about.
    static std::set<const Operation *> warmed;  // one copy per registered benchmark
    // insert reports true only the first time this operation's address is seen, so later
    // repetitions go straight to the timing.
    if (error.empty() && warmed.insert(&operation).second) {
        // An error here, such as a refusal or oversized output, stays in error and keeps the loop
        // below from timing anything.
        operation(doc, error);
        settle_heap();
    }
    // Cleared after the warm-up, so that a length left by an earlier operation is not reported for
    // one that writes nothing.
    output_bytes = 0;
    for (auto _ : state) {
        if (!error.empty())
            break;
        double elapsed = operation(doc, error);
        if (!error.empty())
            break;
        // The operation's own measurement replaces the library's clock, which would include the
        // setup, checks and cleanup around it.
        state.SetIterationTime(elapsed);
    }
    if (!error.empty()) {
        // Marks this benchmark as failed with the reason and lets the remaining ones go on.
        // Returning here keeps counters off a result that has no valid time.
        state.SkipWithError(error.c_str());
        return;
    }
    // Input bytes over all iterations, from which the library derives the throughput: 5 iterations
    // of a 1000000 byte document count as 5000000.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.xml.size()));
    state.counters["doc_bytes"] = static_cast<double>(doc.xml.size());
    state.counters["elements"] = static_cast<double>(doc.stats.elements);
    if (output_bytes)
        state.counters["out_bytes"] = static_cast<double>(output_bytes);
}

// The CPUs this process may run on, as a list ("12", "0-3,8").
std::string allowed_cpus()
{
    cpu_set_t set;
    // Process id 0 stands for the caller itself.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return "unknown";
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        int last = cpu;
        // Extends the run while the next CPU is allowed too. For CPUs 0 to 3 and 8, the first pass
        // goes from 0 to 3 and writes 0-3; the next allowed CPU is 8, which gives 0-3,8.
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        if (!list.empty())
            list += ',';
        list += std::to_string(cpu);
        if (last > cpu)
            list += '-' + std::to_string(last);
        // Continues after the run just written; the loop's own increment then steps past its last
        // CPU.
        cpu = last;
    }
    return list;
}

// Splits at commas and drops empty parts, so 1,,10, gives 1 and 10, and an empty string gives no
// parts.
std::vector<std::string> split(const std::string &list)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            parts.push_back(list.substr(start, end - start));
        // Steps over the comma. At the last part end equals the size, so start becomes one more
        // than the size and the loop ends.
        start = end + 1;
    }
    return parts;
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);

    std::vector<std::size_t> sizes = {1, 10, 100};
    std::vector<const bench::Shape *> chosen;
    bool smoke = false;
    bool small_only = false;
    int repetitions_wanted = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--smoke") {
            smoke = true;
        } else if (arg == "--small") {
            small_only = true;
        } else if (arg.rfind("--sizes=", 0) == 0) {
            sizes.clear();
            for (const std::string &s : split(arg.substr(8)))
                sizes.push_back(std::strtoul(s.c_str(), nullptr, 10));
        } else if (arg.rfind("--shapes=", 0) == 0) {
            for (const std::string &s : split(arg.substr(9))) {
                const bench::Shape *shape = bench::find_shape(s);
                if (!shape) {
                    std::fprintf(stderr, "unknown shape %s\n", s.c_str());
                    return 2;
                }
                chosen.push_back(shape);
            }
        } else if (arg.rfind("--tmpdir=", 0) == 0) {
            temp_dir = arg.substr(9);
        } else if (arg.rfind("--repetitions=", 0) == 0) {
            repetitions_wanted = std::atoi(arg.c_str() + 14);
        } else {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    if (smoke)
        sizes = {1};
    if (chosen.empty())
        for (const bench::Shape &shape : bench::shapes())
            chosen.push_back(&shape);

    benchmark::AddCustomContext("cpus", allowed_cpus());
    g_log_set_default_handler(watch_log, nullptr);
    xmlSetGenericErrorFunc(nullptr, silent_generic);
    xmlSetStructuredErrorFunc(nullptr, silent_structured);

    // Fewer repetitions for the large documents keep a full run to minutes
    // (scripts/bench runs the smaller documents in three passes).
    if (small_only) {
        register_small(smoke, repetitions_wanted);
        sizes.clear();
    }
    for (std::size_t size_mb : sizes) {
        int repetitions = repetitions_wanted > 0 ? repetitions_wanted
                          : smoke                ? 2
                          : size_mb >= 100       ? 3
                                                 : 5;
        int iterations = smoke ? 2 : size_mb >= 100 ? 1 : size_mb >= 10 ? 2 : 5;
        for (const bench::Shape *shape : chosen) {
            for (const Benchmark &op : operations(*shape)) {
                std::string name =
                    std::string(op.name) + "/" + shape->name + "/" + std::to_string(size_mb);
                benchmark::RegisterBenchmark(name.c_str(), run, shape, size_mb, op.run)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(iterations)
                    ->Repetitions(repetitions)
                    ->DisplayAggregatesOnly(true);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    current.reset();
    benchmark::Shutdown();
    xmlCleanupParser();
    return 0;
}
