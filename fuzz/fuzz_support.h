// SPDX-License-Identifier: MIT
// Shared pieces of the fuzz targets: a quiet, counting log handler, the
// tree invariants checked after every step, the two walk orders computed
// independently of the library, and the check that what is written reads.
#pragma once

#include <expat.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/xml_facts.h"
#include "support/log_capture.h"
#include "support/tree_invariants.h"
#include "tagtree.h"

namespace fuzz {

// What the library logged in the default domain since the last reset,
// recorded by the tests' LogCapture.
class LogRecord {
public:
    int warnings() const
    {
        return count([](const std::string &) { return true; });
    }
    int others() const { return static_cast<int>(capture_.messages().size()) - warnings(); }
    // Warnings of references left out, counted in warnings() too.
    int skipped_entities() const
    {
        return count([](const std::string &text) {
            return text.rfind(TAGTREE_SKIP_WARNING_PREFIX, 0) == 0;
        });
    }
    std::string last_warning() const
    {
        const std::vector<LoggedMessage> &messages = capture_.messages();
        for (auto m = messages.rbegin(); m != messages.rend(); ++m)
            if (m->level == G_LOG_LEVEL_WARNING)
                return m->text;
        return {};
    }
    void reset() { capture_.clear(); }

private:
    template <typename Test>
    int count(Test &&test) const
    {
        int n = 0;
        for (const LoggedMessage &m : capture_.messages())
            n += m.level == G_LOG_LEVEL_WARNING && test(m.text);
        return n;
    }

    LogCapture capture_;
};

inline LogRecord &log_record()
{
    static LogRecord record;
    return record;
}

// Expected warnings (parse errors, refused cycles) are recorded instead of
// printed; a critical from GLib or the library still aborts.
inline void install_log_handler()
{
    log_record();
    g_log_set_fatal_mask(nullptr,
                         static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL));
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
}

[[noreturn]] inline void fail(const char *what, std::string_view detail = {})
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    if (!detail.empty())
        std::fprintf(stderr, "---\n%.*s\n---\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void require(bool ok, const char *what, std::string_view detail = {})
{
    if (!ok)
        fail(what, detail);
}

// Checks the linking invariants of the tree under root (FindTreeFault),
// which must be a whole tree: no parent. seen collects the nodes across
// several trees. Returns the number of nodes.
inline size_t check_tree(const tagtree_node *root, std::unordered_set<const tagtree_node *> &seen)
{
    require(root->parent == nullptr, "root has a parent");
    size_t count = 0;
    std::string fault = FindTreeFault(root, seen, &count);
    if (!fault.empty())
        fail(fault.c_str());
    return count;
}

inline size_t check_tree(const tagtree_node *root)
{
    std::unordered_set<const tagtree_node *> seen;
    return check_tree(root, seen);
}

// Pre-order, start node first.
inline std::vector<tagtree_node *> depth_order(tagtree_node *start)
{
    std::vector<tagtree_node *> order;
    std::vector<tagtree_node *> stack{start};
    while (!stack.empty()) {
        tagtree_node *node = stack.back();
        stack.pop_back();
        order.push_back(node);
        std::vector<tagtree_node *> children;
        for (GList *c = node->children; c; c = c->next)
            children.push_back(static_cast<tagtree_node *>(c->data));
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return order;
}

// The width walk: a node's children all come before the walk descends
// into the first of them, family by family.
inline std::vector<tagtree_node *> width_order(tagtree_node *start)
{
    std::vector<tagtree_node *> order{start};
    std::vector<tagtree_node *> families{start};  // nodes whose children come next
    // Expanding a node lists its children, then expands each child in turn:
    // kept as a stack of nodes still to expand, last sibling deepest.
    while (!families.empty()) {
        tagtree_node *node = families.back();
        families.pop_back();
        std::vector<tagtree_node *> children;
        for (GList *c = node->children; c; c = c->next)
            children.push_back(static_cast<tagtree_node *>(c->data));
        order.insert(order.end(), children.begin(), children.end());
        families.insert(families.end(), children.rbegin(), children.rend());
    }
    return order;
}

inline void collect_node(tagtree_node *node, gpointer user_data)
{
    static_cast<std::vector<tagtree_node *> *>(user_data)->push_back(node);
}

inline std::vector<tagtree_node *> list_nodes(GList *list)
{
    std::vector<tagtree_node *> nodes;
    for (GList *l = list; l; l = l->next)
        nodes.push_back(static_cast<tagtree_node *>(l->data));
    return nodes;
}

// Both walks and the node list follow the orders computed above.
inline void check_walks(tagtree_node *start)
{
    std::vector<tagtree_node *> expected = depth_order(start);
    std::vector<tagtree_node *> visited;
    tagtree_iterate_depth(start, collect_node, &visited);
    require(visited == expected, "depth walk order");
    GList *all = tagtree_get_all_tags(start);
    require(list_nodes(all) == expected, "node list order");
    require(!all || !all->prev, "node list not at its head");
    g_list_free(all);
    visited.clear();
    tagtree_iterate_width(start, collect_node, &visited);
    require(visited == width_order(start), "width walk order");
}

inline bool same_string(const char *a, const char *b)
{
    return (!a && !b) || (a && b && std::string_view(a) == b);
}

// Attribute values are normalized when read: each line end becomes a line
// feed, then every tab and line feed a space.
inline std::string normalized_value(const char *value)
{
    std::string out;
    for (const char *p = value; *p; ++p) {
        if (*p == '\r' && p[1] == '\n')
            continue;
        out += (*p == '\t' || *p == '\n' || *p == '\r') ? ' ' : *p;
    }
    return out;
}

// Text without its whitespace. A character written as a reference (markup
// characters, C1 controls) comes back as a piece of its own, so the first
// re-reading may break a line around it; no other character may change.
inline std::string without_space(const char *text)
{
    std::string out;
    for (const char *p = text ? text : ""; *p; ++p)
        if (!g_ascii_isspace(*p))
            out += *p;
    return out;
}

// The four searches give what filtering the depth walk gives.
inline void check_search(tagtree_node *start, const char *name, const char *attr_name,
                         const char *attr_value)
{
    std::vector<tagtree_node *> by_name, by_attribute;
    for (tagtree_node *node : depth_order(start)) {
        if (!name || !node->name || std::string_view(node->name) != name)
            continue;
        by_name.push_back(node);
        if (!attr_name)
            continue;
        const char *value = nullptr;
        for (GList *a = node->attributes; a; a = a->next) {
            auto *attr = static_cast<tagtree_attribute *>(a->data);
            if (std::string_view(attr->name) == attr_name) {
                value = attr->value;
                break;
            }
        }
        if (attr_value ? value && std::string_view(value) == attr_value : !value)
            by_attribute.push_back(node);
    }
    GList *found = tagtree_find_tags(start, name);
    require(list_nodes(found) == by_name, "find_tags result");
    g_list_free(found);
    require(tagtree_find_tag(start, name) == (by_name.empty() ? nullptr : by_name.front()),
            "find_tag result");
    found = tagtree_find_tags_with_attribute(start, name, attr_name, attr_value);
    require(list_nodes(found) == by_attribute, "find_tags_with_attribute result");
    g_list_free(found);
    require(tagtree_find_tag_with_attribute(start, name, attr_name, attr_value) ==
                (by_attribute.empty() ? nullptr : by_attribute.front()),
            "find_tag_with_attribute result");
}

// Every node of the tree, one line each in depth-walk order: depth, name,
// namespace, attributes and text.
inline std::string describe_tree(tagtree_node *root)
{
    std::string out;
    if (!root)
        return "(null)";
    for (tagtree_node *node : depth_order(root)) {
        out += std::to_string(node->depth) + " " + node->name;
        if (node->namespace_uri)
            out += std::string(" {") + node->namespace_uri + "}";
        for (GList *a = node->attributes; a; a = a->next) {
            auto *attr = static_cast<tagtree_attribute *>(a->data);
            out += std::string(" ") + attr->name + "=\"" + attr->value + "\"";
        }
        if (node->text)
            out += std::string(" text \"") + node->text + "\"";
        out += "\n";
    }
    return out;
}

// Serializes node as tagtree_get_xml (or the escaped-line-feed variant)
// does and requires what the library promises: a text that expat accepts
// without namespace processing, or null with one "Cannot write XML: "
// warning. Returns the text (g_free it) or null.
inline char *serialize_checked(tagtree_node *node, bool escape_newlines = false)
{
    const int warnings = log_record().warnings();
    char *xml = escape_newlines ? tagtree_get_xml_escape_newline(node) : tagtree_get_xml(node);
    if (!xml) {
        require(!node || (log_record().warnings() == warnings + 1 &&
                          log_record().last_warning().rfind("Cannot write XML: ", 0) == 0),
                "no text and no warning from the serializer");
        return nullptr;
    }
    require(log_record().warnings() == warnings, "the serializer warned and wrote");
    XML_Parser parser = XML_ParserCreate("UTF-8");
    require(parser != nullptr, "cannot create an expat parser");
    const bool accepted =
        XML_Parse(parser, xml, static_cast<int>(std::strlen(xml)), 1) == XML_STATUS_OK;
    std::string reason = accepted ? "" : XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    if (!accepted)
        fail(("expat refuses written XML: " + reason).c_str(), xml);
    return xml;
}

}  // namespace fuzz
