// SPDX-License-Identifier: MIT
// Parses the input in both modes, then checks the tree's invariants, both
// walks, the node list and the searches, serializes it, compares the two
// modes' trees and frees them.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"

using fuzz::require;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::install_log_handler();
    return 0;
}

// Searches for names and attributes that occur in the tree (the first and
// the last node's) and for one that does not.
static void exercise_searches(tagtree_node *root)
{
    std::vector<tagtree_node *> nodes = fuzz::depth_order(root);
    for (tagtree_node *node : {nodes.front(), nodes.back()}) {
        fuzz::check_search(root, node->name, nullptr, nullptr);
        if (node->attributes) {
            auto *attr = static_cast<tagtree_attribute *>(g_list_last(node->attributes)->data);
            fuzz::check_search(root, node->name, attr->name, attr->value);
            fuzz::check_search(root, node->name, attr->name, nullptr);
            require(tagtree_get_attribute(node, attr->name) == attr, "attribute lookup");
            require(tagtree_get_attribute_value(node, attr->name) == attr->value,
                    "attribute value lookup");
        }
    }
    fuzz::check_search(root, "no such element", "no such attribute", nullptr);
}

// expat delivers every line break as a piece of its own, and each piece is
// stripped and joined by one line feed: every line of a stored text is
// non-empty and starts and ends with something other than whitespace.
static bool text_is_joined_pieces(const char *text)
{
    std::string_view rest(text);
    for (;;) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.empty() || g_ascii_isspace(line.front()) || g_ascii_isspace(line.back()))
            return false;
        if (end == std::string_view::npos)
            return true;
        rest.remove_prefix(end + 1);
    }
}

static void exercise(tagtree_node *root, bool namespaces)
{
    fuzz::LogRecord &log = fuzz::log_record();
    require(log.others() == 0, "parse logged something other than a warning");
    // Any number of references left out, then at most one parse error.
    const int errors = log.warnings() - log.skipped_entities();
    require(errors <= 1, "parse logged more than one error");
    if (errors)
        require(log.last_warning().rfind("Parse error at line ", 0) == 0, "parse warning text",
                log.last_warning());
    if (!root) {
        require(errors == 1, "no tree and no warning");
        return;
    }
    size_t count = fuzz::check_tree(root);
    for (tagtree_node *node : fuzz::depth_order(root)) {
        require(node->name && *node->name, "parsed element without a name");
        require(namespaces || !node->namespace_uri, "namespace in plain mode");
        require(!node->text || text_is_joined_pieces(node->text),
                "stored text is not stripped pieces", node->text ? node->text : "");
    }
    fuzz::check_walks(root);
    require(fuzz::depth_order(root).size() == count, "walk misses nodes");
    exercise_searches(root);
    // Only names read from a single-byte encoding may be no UTF-8 names.
    for (bool escape_newlines : {false, true}) {
        char *xml = fuzz::serialize_checked(root, escape_newlines);
        require((xml && *xml) ||
                    fuzz::log_record().last_warning().find("not an XML name") != std::string::npos,
                "no serialization of a parsed tree");
        g_free(xml);
    }
}

// A document both modes read without a warning gives the same elements
// with the same texts; the namespace-aware name is the plain one without
// its prefix.
static void compare_modes(tagtree_node *aware, tagtree_node *plain)
{
    std::vector<tagtree_node *> a = fuzz::depth_order(aware), b = fuzz::depth_order(plain);
    require(a.size() == b.size(), "the two modes give different numbers of elements");
    for (size_t i = 0; i < a.size(); ++i) {
        const char *colon = std::strrchr(b[i]->name, ':');
        require(fuzz::same_string(a[i]->name, colon ? colon + 1 : b[i]->name),
                "namespace-aware name is not the plain name's local part");
        require(fuzz::same_string(a[i]->text, b[i]->text), "the two modes give different texts");
        require(a[i]->depth == b[i]->depth, "the two modes give different depths");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string xml(reinterpret_cast<const char *>(data), size);
    tagtree_node *trees[2];
    bool clean = true;
    for (bool namespaces : {true, false}) {
        fuzz::log_record().reset();
        tagtree_node *root = namespaces ? tagtree_parse_string(xml.c_str())
                                        : tagtree_parse_string_no_ns(xml.c_str());
        exercise(root, namespaces);
        clean = clean && fuzz::log_record().warnings() == 0;
        trees[namespaces ? 0 : 1] = root;
    }
    if (clean)
        compare_modes(trees[0], trees[1]);
    tagtree_free_tree(trees[0]);
    tagtree_free_tree(trees[1]);
    return 0;
}
