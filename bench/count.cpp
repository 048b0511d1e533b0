// SPDX-License-Identifier: MIT
// One operation on one document, for counting its instructions with
// callgrind:
//   valgrind --tool=callgrind --instr-atstart=no tagtree_bench_count OPERATION SHAPE FILE [N]
// OPERATION is floor, floor_ns (expat with empty handlers), parse_free,
// parse_free_no_ns, load_file, load_file_no_ns, get_xml, iterate_depth,
// iterate_width or find_tags (of the shape's element name); FILE is the
// document of that shape. The operation runs once uncounted (lazy
// binding, first-use set-up), then once counted: callgrind's "I refs"
// are that call's. With N, the counted round makes N calls in a row, as a
// program reading many small documents does; the count over N is one
// document's. scripts/bench --instructions runs it on a library
// built with TAGTREE_VALGRIND_CHECKS off and with G_SLICE set empty, so
// that neither the arena nor GLib's slices leave their native paths under
// valgrind; run on an ordinary build, it counts the checked paths instead.
#include <expat.h>
// The counting requests stay, whatever the library was built with.
#undef NVALGRIND
#include <valgrind/callgrind.h>

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "documents.h"
#include "tagtree.h"

namespace {

void count_node(tagtree_node *, gpointer counter)
{
    ++*static_cast<std::size_t *>(counter);
}

bool expat_floor(const std::string &xml, bool namespaces)
{
    XML_Parser parser = namespaces ? XML_ParserCreateNS(nullptr, '*') : XML_ParserCreate(nullptr);
    XML_SetElementHandler(
        parser, [](void *, const XML_Char *, const XML_Char **) {},
        [](void *, const XML_Char *) {});
    XML_SetCharacterDataHandler(parser, [](void *, const XML_Char *, int) {});
    bool parsed = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

}  // namespace

int main(int argc, char **argv)
{
    const bench::Shape *shape = argc == 4 || argc == 5 ? bench::find_shape(argv[2]) : nullptr;
    if (!shape) {
        std::fprintf(stderr, "usage: %s OPERATION SHAPE FILE [N]\n", argv[0]);
        return 2;
    }
    const std::string op = argv[1];
    const long calls = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 1;
    if (calls < 1) {
        std::fprintf(stderr, "N must be a positive count\n");
        return 2;
    }
    const char *path = argv[3];
    std::ifstream in(path, std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The tree the walks, searches and the writer work on.
    tagtree_node *tree = nullptr;
    if (op == "get_xml" || op.starts_with("iterate") || op == "find_tags")
        tree = tagtree_parse_string(xml.c_str());
    const char *tag = shape->tag;
    bool ok = true;
    for (long call = 0; call <= calls && ok; ++call) {
        if (call == 1)
            CALLGRIND_START_INSTRUMENTATION;
        std::size_t visited = 0;
        if (op == "floor" || op == "floor_ns") {
            ok = expat_floor(xml, op == "floor_ns");
        } else if (op == "parse_free" || op == "parse_free_no_ns") {
            tagtree_node *parsed = op == "parse_free" ? tagtree_parse_string(xml.c_str())
                                                      : tagtree_parse_string_no_ns(xml.c_str());
            ok = parsed;
            tagtree_free_tree(parsed);
        } else if (op == "load_file" || op == "load_file_no_ns") {
            tagtree_node *loaded =
                op == "load_file" ? tagtree_load_file(path) : tagtree_load_file_no_ns(path);
            ok = loaded;
            tagtree_free_tree(loaded);
        } else if (op == "get_xml") {
            char *text = tagtree_get_xml(tree);
            ok = text;
            g_free(text);
        } else if (op == "iterate_depth" || op == "iterate_width") {
            (op == "iterate_depth" ? tagtree_iterate_depth
                                   : tagtree_iterate_width)(tree, count_node, &visited);
            ok = visited;
        } else if (op == "find_tags") {
            GList *found = tagtree_find_tags(tree, tag);
            g_list_free(found);
        } else {
            std::fprintf(stderr, "unknown operation %s\n", op.c_str());
            return 2;
        }
        if (call == calls)
            CALLGRIND_STOP_INSTRUMENTATION;
    }
    tagtree_free_tree(tree);
    if (!ok) {
        std::fprintf(stderr, "%s failed on %s\n", op.c_str(), path);
        return 1;
    }
    return 0;
}
