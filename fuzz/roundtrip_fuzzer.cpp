// Round trip: parse, serialize, parse the output, serialize again. The
// output of a parsed tree must read back without a warning, and from the
// second serialization on the bytes must not change. Built twice: plain
// mode, and namespace-aware with TAGTREE_FUZZ_NAMESPACES.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"

using fuzz::require;

#ifdef TAGTREE_FUZZ_NAMESPACES
static constexpr bool namespaces = true;
#else
static constexpr bool namespaces = false;
#endif

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::install_log_handler();
    return 0;
}

static tagtree_node *parse(const char *xml)
{
    return namespaces ? tagtree_parse_string(xml) : tagtree_parse_string_no_ns(xml);
}

// An element in one of the two reserved namespaces cannot be written back:
// no default declaration may name them.
static bool writes_back(tagtree_node *root)
{
    if (!namespaces)
        return true;
    for (tagtree_node *node : fuzz::depth_order(root))
        if (node->namespace_uri &&
            (fuzz::same_string(node->namespace_uri, "http://www.w3.org/XML/1998/namespace") ||
             fuzz::same_string(node->namespace_uri, "http://www.w3.org/2000/xmlns/")))
            return false;
    return true;
}

// Parses xml, which the library wrote, and requires a warning-free read;
// returns the tree's own serialization.
static char *reparse(const char *xml, tagtree_node **tree)
{
    fuzz::log_record().reset();
    *tree = parse(xml);
    if (fuzz::log_record().warnings)
        fuzz::fail(("re-reading written XML gave: " + fuzz::log_record().last_warning).c_str(),
                   xml);
    require(*tree != nullptr, "written XML gave no tree", xml);
    fuzz::check_tree(*tree);
    return tagtree_get_xml(*tree);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    fuzz::log_record().reset();
    tagtree_node *first = parse(input.c_str());
    if (!first)
        return 0;
    char *xml1 = tagtree_get_xml(first);
    require(xml1 != nullptr, "no serialization");
    if (writes_back(first)) {
        tagtree_node *second, *third;
        char *xml2 = reparse(xml1, &second);
        char *xml3 = reparse(xml2, &third);
        if (std::strcmp(xml2, xml3) != 0)
            fuzz::fail("second and third serialization differ",
                       std::string(xml2) + "\n---\n" + xml3);
        g_free(xml3);
        g_free(xml2);
        tagtree_free_tree(third);
        tagtree_free_tree(second);
    }
    g_free(xml1);
    tagtree_free_tree(first);
    return 0;
}
