// SPDX-License-Identifier: MIT
// The first calls of a fresh process beside its later ones:
//   tagtree_bench_cold LIBRARY FILE OUT_FILE REPEATS
// LIBRARY is tagtree, pugixml or tinyxml2. Reads the document in FILE into
// memory, then times the first parse, the first indented serialization of
// that tree to a string and its first save to OUT_FILE, then REPEATS more
// of each (a parse's tree released untimed). A document whose indented
// form would not fit in memory (the deep one) is parsed only. Prints one
// JSON object: {"library", "doc_bytes", "parse": [first, later...],
// "write": [...], "save": [...]}, in milliseconds.
#include <tinyxml2.h>
#include <unistd.h>

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "tagtree.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void *data, size_t size) override
    {
        out.append(static_cast<const char *>(data), size);
    }
};

// The operations of one library: each returns its time in milliseconds,
// or a negative number when it failed.
struct Library {
    virtual ~Library() = default;
    virtual double parse(const std::string &xml) = 0;  // keeps the tree
    virtual void release() = 0;
    virtual double write() = 0;
    virtual double save(const char *path) = 0;
};

struct Tagtree : Library {
    tagtree_node *tree = nullptr;
    double parse(const std::string &xml) override
    {
        auto start = Clock::now();
        tree = tagtree_parse_string(xml.c_str());
        double elapsed = ms_since(start);
        return tree ? elapsed : -1;
    }
    void release() override
    {
        tagtree_free_tree(tree);
        tree = nullptr;
    }
    double write() override
    {
        auto start = Clock::now();
        char *text = tagtree_get_xml(tree);
        double elapsed = ms_since(start);
        g_free(text);
        return text ? elapsed : -1;
    }
    double save(const char *path) override
    {
        auto start = Clock::now();
        tagtree_save_file(tree, path);
        return ms_since(start);
    }
};

struct Pugixml : Library {
    std::unique_ptr<pugi::xml_document> doc;
    double parse(const std::string &xml) override
    {
        doc = std::make_unique<pugi::xml_document>();
        auto start = Clock::now();
        bool parsed = doc->load_buffer(xml.data(), xml.size());
        double elapsed = ms_since(start);
        return parsed ? elapsed : -1;
    }
    void release() override { doc.reset(); }
    double write() override
    {
        StringWriter writer;
        auto start = Clock::now();
        doc->save(writer, "  ", pugi::format_indent);
        return ms_since(start);
    }
    double save(const char *path) override
    {
        auto start = Clock::now();
        bool saved = doc->save_file(path, "  ", pugi::format_indent);
        double elapsed = ms_since(start);
        return saved ? elapsed : -1;
    }
};

struct Tinyxml2 : Library {
    std::unique_ptr<tinyxml2::XMLDocument> doc;
    double parse(const std::string &xml) override
    {
        doc = std::make_unique<tinyxml2::XMLDocument>();
        auto start = Clock::now();
        bool parsed = doc->Parse(xml.data(), xml.size()) == tinyxml2::XML_SUCCESS;
        double elapsed = ms_since(start);
        return parsed ? elapsed : -1;
    }
    void release() override { doc.reset(); }
    double write() override
    {
        auto start = Clock::now();
        tinyxml2::XMLPrinter printer;
        doc->Print(&printer);
        return ms_since(start);
    }
    double save(const char *path) override
    {
        auto start = Clock::now();
        bool saved = doc->SaveFile(path) == tinyxml2::XML_SUCCESS;
        double elapsed = ms_since(start);
        return saved ? elapsed : -1;
    }
};

void print_times(const char *name, const std::vector<double> &times)
{
    std::printf(", \"%s\": [", name);
    for (std::size_t i = 0; i < times.size(); ++i)
        std::printf("%s%.4f", i ? ", " : "", times[i]);
    std::printf("]");
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s LIBRARY FILE OUT_FILE REPEATS\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    std::unique_ptr<Library> library;
    if (name == "tagtree")
        library = std::make_unique<Tagtree>();
    else if (name == "pugixml")
        library = std::make_unique<Pugixml>();
    else if (name == "tinyxml2")
        library = std::make_unique<Tinyxml2>();
    else {
        std::fprintf(stderr, "unknown library %s\n", name.c_str());
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char *out_path = argv[3];
    const int repeats = std::atoi(argv[4]);
    // The indented form of a deep chain grows with the square of its depth.
    std::size_t depth = 0;
    for (std::size_t i = 0; i + 1 < xml.size() && xml[i] == '<' && xml[i + 1] != '/'; ++depth)
        i = xml.find('>', i) + 1;
    const bool writable = depth < 1000;

    std::vector<double> parse, write, save;
    // The first of each, then the later ones.
    for (int round = 0; round <= repeats; ++round) {
        if (round)
            library->release();
        parse.push_back(library->parse(xml));
        if (parse.back() < 0) {
            std::printf("{\"library\": \"%s\", \"error\": \"refused\"}\n", name.c_str());
            return 0;
        }
    }
    // Parses first, writes after, as a program that loads, edits and
    // saves does: the first write is then the first of the process.
    for (int round = 0; writable && round <= repeats; ++round) {
        write.push_back(library->write());
        save.push_back(library->save(out_path));
    }
    library->release();
    unlink(out_path);
    std::printf("{\"library\": \"%s\", \"doc_bytes\": %zu", name.c_str(), xml.size());
    print_times("parse", parse);
    if (writable) {
        print_times("write", write);
        print_times("save", save);
    }
    std::printf("}\n");
    return 0;
}
