// SPDX-License-Identifier: MIT
// Memory held by one parsed document, measured in a fresh process:
//   tagtree_bench_memory LIBRARY SHAPE SIZE_MB [FILE]
// With FILE (the document as tagtree_bench_document wrote it, in another
// process), the process generates nothing: the readers of strings get the
// file's bytes in one block of their size, the readers of files the file
// itself, so no heap freed before the measurement is there to be reused.
// LIBRARY is tagtree, tagtree_no_ns, libxml2, pugixml or tinyxml2, which
// parse the document from a string in memory, or tagtree_load_file,
// tagtree_load_file_no_ns, libxml2_file, pugixml_file or tinyxml2_file,
// which read it from a file (written first, the string released), or expat
// with empty handlers, fed pieces of 64 KiB so that its own buffer stays
// small: what expat needs for its own tables and open elements. Prints
// one JSON object: the heap bytes in use after the parse minus those before
// (glibc's own count, chunk headers and GLib's slices included), the
// highest that difference reached during the parse (every allocation's
// usable size, counted as it happens), the growth of the peak resident size
// during the parse, and the number of malloc, calloc and new calls the
// parse made.
#include <expat.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <glib/gstdio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "documents.h"
#include "tagtree.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);
}

namespace {

bool counting = false;
unsigned long long allocation_calls = 0;
// Heap bytes taken minus bytes given back while counting, and its highest.
long long heap_change = 0;
long long heap_peak = 0;

void taken(void *block)
{
    if (counting && block) {
        heap_change += static_cast<long long>(malloc_usable_size(block));
        if (heap_change > heap_peak)
            heap_peak = heap_change;
    }
}

void given_back(void *block)
{
    if (counting && block)
        heap_change -= static_cast<long long>(malloc_usable_size(block));
}

}  // namespace

// Every malloc of the process, the libraries' included, comes through here.
extern "C" void *malloc(size_t size)
{
    if (counting)
        ++allocation_calls;
    void *block = __libc_malloc(size);
    taken(block);
    return block;
}

extern "C" void *calloc(size_t count, size_t size)
{
    if (counting)
        ++allocation_calls;
    void *block = __libc_calloc(count, size);
    taken(block);
    return block;
}

extern "C" void *realloc(void *block, size_t size)
{
    if (counting && !block)
        ++allocation_calls;
    given_back(block);
    void *moved = __libc_realloc(block, size);
    taken(moved ? moved : block);
    return moved;
}

extern "C" void free(void *block)
{
    given_back(block);
    __libc_free(block);
}

namespace {

unsigned long long heap_in_use()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A field of /proc/self/status ("VmRSS", "VmHWM") in bytes.
unsigned long long status_bytes(const char *field)
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    unsigned long long kb = 0;
    std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
            kb = std::strtoull(line + length + 1, nullptr, 10);
    std::fclose(status);
    return kb * 1024;
}

// Resets the kernel's peak resident size to the current one.
bool reset_peak()
{
    int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return false;
    bool done = write(fd, "5", 1) == 1;
    close(fd);
    return done;
}

void XMLCALL silent_generic(void *, const char *, ...) {}
void XMLCALL silent_structured(void *, xmlErrorPtr) {}

void silent_log(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s LIBRARY SHAPE SIZE_MB [FILE]\n", argv[0]);
        return 2;
    }
    std::string library = argv[1];
    const bench::Shape *shape = bench::find_shape(argv[2]);
    std::size_t size_mb = std::strtoul(argv[3], nullptr, 10);
    if (!shape || !size_mb) {
        std::fprintf(stderr, "unknown shape or size\n");
        return 2;
    }
    g_log_set_default_handler(silent_log, nullptr);
    xmlSetGenericErrorFunc(nullptr, silent_generic);
    xmlSetStructuredErrorFunc(nullptr, silent_structured);

    // The readers of files get the document from a file; a string made
    // here is released before the measurement starts.
    const bool from_file = library.size() > 5 &&
                           (library.ends_with("_file") || library.starts_with("tagtree_load_file"));
    std::string xml;
    std::string path;
    bool own_file = false;
    std::size_t doc_bytes = 0;
    if (argc == 5) {
        path = argv[4];
        GStatBuf info;
        if (g_stat(path.c_str(), &info) != 0) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        doc_bytes = static_cast<std::size_t>(info.st_size);
        if (!from_file) {
            xml.resize(doc_bytes);
            int fd = open(path.c_str(), O_RDONLY);
            std::size_t got = 0;
            for (ssize_t n = 1; fd >= 0 && got < doc_bytes && n > 0; got += n > 0 ? n : 0)
                n = read(fd, xml.data() + got, doc_bytes - got);
            if (fd >= 0)
                close(fd);
            if (got != doc_bytes) {
                std::fprintf(stderr, "cannot read %s\n", path.c_str());
                return 2;
            }
        }
    } else {
        xml = bench::generate(*shape, size_mb * 1000000);
        doc_bytes = xml.size();
    }
    if (from_file && path.empty()) {
        char *name = nullptr;
        GError *failure = nullptr;
        int fd = g_file_open_tmp("tagtree-memory-XXXXXX.xml", &name, &failure);
        if (fd < 0) {
            std::fprintf(stderr, "cannot make a file: %s\n", failure->message);
            return 2;
        }
        close(fd);
        path = name;
        own_file = true;
        g_free(name);
        if (!g_file_set_contents(path.c_str(), xml.data(), static_cast<gssize>(xml.size()),
                                 nullptr)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 2;
        }
        std::string().swap(xml);
    }
    // Warm the allocators so their first-use setup is not counted.
    tagtree_free_tree(tagtree_parse_string("<warm a='1'>x<y/></warm>"));
    xmlFreeDoc(xmlReadMemory("<warm/>", 7, nullptr, nullptr, 0));

    malloc_trim(0);
    bool peak_known = reset_peak();
    unsigned long long rss_before = status_bytes("VmRSS");
    unsigned long long heap_before = heap_in_use();

    tagtree_node *tree = nullptr;
    xmlDocPtr libxml2_doc = nullptr;
    auto pugi_doc = std::make_unique<pugi::xml_document>();
    auto tiny_doc = std::make_unique<tinyxml2::XMLDocument>();
    std::string error;
    counting = true;
    if (library == "tagtree" || library == "tagtree_no_ns") {
        tree = library == "tagtree" ? tagtree_parse_string(xml.c_str())
                                    : tagtree_parse_string_no_ns(xml.c_str());
        if (!tree)
            error = "parse failed";
    } else if (library == "tagtree_load_file" || library == "tagtree_load_file_no_ns") {
        tree = library == "tagtree_load_file" ? tagtree_load_file(path.c_str())
                                              : tagtree_load_file_no_ns(path.c_str());
        if (!tree)
            error = "load failed";
    } else if (library == "expat") {
        XML_Parser parser = XML_ParserCreate(nullptr);
        constexpr std::size_t piece = 64 * 1024;
        for (std::size_t at = 0; error.empty() && at < xml.size(); at += piece) {
            std::size_t n = std::min(piece, xml.size() - at);
            if (XML_Parse(parser, xml.data() + at, static_cast<int>(n), at + n == xml.size()) !=
                XML_STATUS_OK)
                error = "refused";
        }
        XML_ParserFree(parser);
    } else if (library == "libxml2") {
        libxml2_doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
        if (!libxml2_doc)
            error = "refused";
    } else if (library == "libxml2_file") {
        libxml2_doc = xmlReadFile(path.c_str(), nullptr, 0);
        if (!libxml2_doc)
            error = "refused";
    } else if (library == "pugixml") {
        if (!pugi_doc->load_buffer(xml.data(), xml.size()))
            error = "refused";
    } else if (library == "pugixml_file") {
        if (!pugi_doc->load_file(path.c_str()))
            error = "refused";
    } else if (library == "tinyxml2") {
        if (tiny_doc->Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS)
            error = "refused";
    } else if (library == "tinyxml2_file") {
        if (tiny_doc->LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS)
            error = "refused";
    } else {
        std::fprintf(stderr, "unknown library %s\n", library.c_str());
        return 2;
    }

    counting = false;
    unsigned long long heap_after = heap_in_use();
    unsigned long long peak = status_bytes("VmHWM");
    long long held = static_cast<long long>(heap_after) - static_cast<long long>(heap_before);
    long long peak_growth = static_cast<long long>(peak) - static_cast<long long>(rss_before);

    std::printf("{\"library\": \"%s\", \"shape\": \"%s\", \"size_mb\": %zu, \"doc_bytes\": %zu, "
                "\"source\": \"%s\", ",
                library.c_str(), shape->name, size_mb, doc_bytes, from_file ? "file" : "string");
    if (!error.empty())
        std::printf("\"error\": \"%s\"}\n", error.c_str());
    else if (peak_known)
        std::printf("\"held_bytes\": %lld, \"heap_peak_bytes\": %lld, \"peak_rss_growth\": %lld, "
                    "\"allocations\": %llu}\n",
                    held, heap_peak, peak_growth, allocation_calls);
    else
        std::printf("\"held_bytes\": %lld, \"heap_peak_bytes\": %lld, \"peak_rss_growth\": null, "
                    "\"allocations\": %llu}\n",
                    held, heap_peak, allocation_calls);
    if (own_file)
        g_unlink(path.c_str());

    tagtree_free_tree(tree);
    if (libxml2_doc)
        xmlFreeDoc(libxml2_doc);
    return 0;
}
