// SPDX-License-Identifier: MIT
// Round trip: parse, serialize, parse the output, serialize again. The
// output of a parsed tree must read back without a warning into a tree of
// the same content, and from the second serialization on the bytes must
// not change. Built twice: plain mode, and namespace-aware with
// TAGTREE_FUZZ_NAMESPACES.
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

// The default namespace a written element without a declaration reads
// back in: its parent's, or for a parent written with the xml: prefix
// (which declares nothing) the nearest ancestor's above that.
static const char *default_namespace(const tagtree_node *node)
{
    static constexpr char xml_namespace[] = "http://www.w3.org/XML/1998/namespace";
    for (const tagtree_node *p = node->parent; p; p = p->parent)
        if (!fuzz::same_string(p->namespace_uri, xml_namespace))
            return p->namespace_uri;
    return nullptr;
}

// The value of the encoding pseudo-attribute of the XML declaration that
// head (the text before the first "?>") starts with, or "" without one.
static std::string declared_encoding(const std::string &head)
{
    if (head.rfind("<?xml", 0) != 0)
        return "";
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t i = 5;
    for (;;) {
        while (i < head.size() && is_space(head[i]))
            ++i;
        size_t name_start = i;
        while (i < head.size() && !is_space(head[i]) && head[i] != '=')
            ++i;
        std::string name = head.substr(name_start, i - name_start);
        while (i < head.size() && is_space(head[i]))
            ++i;
        if (name.empty() || i >= head.size() || head[i] != '=')
            return "";
        ++i;
        while (i < head.size() && is_space(head[i]))
            ++i;
        if (i >= head.size() || (head[i] != '"' && head[i] != '\''))
            return "";
        size_t value_end = head.find(head[i], i + 1);
        if (value_end == std::string::npos)
            return "";
        if (name == "encoding")
            return head.substr(i + 1, value_end - i - 1);
        i = value_end + 1;
    }
}

// expat's tables for single-byte encodings accept some name characters
// that its UTF-8 tables refuse (U+00B5 from ISO-8859-1), so names read from
// a document declared in another encoding need not read back from UTF-8.
static bool has_converted_names(const std::string &input, tagtree_node *root)
{
    // A UTF-8 byte-order mark may stand before a declaration of another
    // encoding; expat then reads the declared one.
    size_t start = input.rfind("\xef\xbb\xbf", 0) == 0 ? 3 : 0;
    std::string encoding = declared_encoding(input.substr(start, input.find("?>") - start));
    if (encoding.empty() || g_ascii_strcasecmp(encoding.c_str(), "utf-8") == 0)
        return false;
    auto non_ascii = [](const char *s) {
        for (; *s; ++s)
            if (static_cast<unsigned char>(*s) >= 0x80)
                return true;
        return false;
    };
    for (tagtree_node *node : fuzz::depth_order(root)) {
        if (non_ascii(node->name))
            return true;
        for (GList *a = node->attributes; a; a = a->next)
            if (non_ascii(static_cast<tagtree_attribute *>(a->data)->name))
                return true;
    }
    return false;
}

// The re-read tree holds what the other one held: the same elements in the
// same places with equal names, texts and attributes (values, and the
// namespace names written as values, as reading normalizes them).
// Namespace-aware, an element read in no namespace under a namespaced
// parent is declared in none (xmlns=""); any other element without a
// namespace is written without a declaration and so takes the default
// namespace in scope on re-reading.
// From the second reading on, texts must be equal byte for byte.
static void require_same_content(tagtree_node *first, tagtree_node *second, const char *xml,
                                 bool exact_text)
{
    std::vector<tagtree_node *> a = fuzz::depth_order(first), b = fuzz::depth_order(second);
    require(a.size() == b.size(), "re-read tree has another number of elements", xml);
    for (size_t i = 0; i < a.size(); ++i) {
        require(a[i]->depth == b[i]->depth, "re-read element at another depth", xml);
        require(fuzz::same_string(a[i]->name, b[i]->name), "re-read name differs", xml);
        require(exact_text ? fuzz::same_string(a[i]->text, b[i]->text)
                           : fuzz::without_space(a[i]->text) == fuzz::without_space(b[i]->text),
                "re-read text differs", xml);
        require(a[i]->namespace_uri
                    ? b[i]->namespace_uri &&
                          fuzz::normalized_value(a[i]->namespace_uri) == b[i]->namespace_uri
                : a[i]->parent && a[i]->parent->namespace_uri
                    ? !b[i]->namespace_uri
                    : fuzz::same_string(b[i]->namespace_uri, default_namespace(b[i])),
                "re-read namespace differs", xml);
        GList *x = a[i]->attributes, *y = b[i]->attributes;
        for (; x && y; x = x->next, y = y->next) {
            auto *ax = static_cast<tagtree_attribute *>(x->data);
            auto *ay = static_cast<tagtree_attribute *>(y->data);
            // A namespaced name starts with its namespace name, also written as a value.
            require(fuzz::normalized_value(ax->name) == ay->name, "re-read attribute name differs",
                    xml);
            require(fuzz::normalized_value(ax->value) == ay->value,
                    "re-read attribute value differs", xml);
        }
        require(!x && !y, "re-read element has another number of attributes", xml);
    }
}

// The writer only escapes the strings the parser stored and checks those
// the API set: a copy of the tree made through the API writes the same
// bytes, or is refused alike. An element read in no namespace under a
// namespaced parent is written with xmlns="" and its copy is not, so such
// trees are left out.
static void require_same_as_copy(tagtree_node *first, const char *xml)
{
    std::vector<tagtree_node *> nodes = fuzz::depth_order(first);
    for (tagtree_node *node : nodes)
        if (!node->namespace_uri && node->parent && node->parent->namespace_uri)
            return;
    tagtree_node *copy = CopyThroughApi(first);
    fuzz::log_record().reset();
    char *again = tagtree_get_xml(copy);
    require(again ? xml && std::strcmp(again, xml) == 0 : !xml,
            "a copy made through the API writes other bytes", xml ? xml : "(refused)");
    g_free(again);
    tagtree_free_tree(copy);
}

// Parses xml, which the library wrote, and requires a warning-free read;
// returns the tree's own serialization.
static char *reparse(const char *xml, tagtree_node **tree)
{
    fuzz::log_record().reset();
    *tree = parse(xml);
    if (fuzz::log_record().warnings())
        fuzz::fail(("re-reading written XML gave: " + fuzz::log_record().last_warning()).c_str(),
                   xml);
    require(*tree != nullptr, "written XML gave no tree", xml);
    fuzz::check_tree(*tree);
    char *again = fuzz::serialize_checked(*tree);
    require(again != nullptr, "a re-read tree cannot be written", xml);
    return again;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    fuzz::log_record().reset();
    tagtree_node *first = parse(input.c_str());
    if (!first)
        return 0;
    // The serializer refuses names that no UTF-8 document may hold; only
    // names converted from another encoding can be such names.
    char *xml1 = fuzz::serialize_checked(first);
    require_same_as_copy(first, xml1);
    if (!xml1) {
        require(has_converted_names(input, first), "no serialization", input);
        tagtree_free_tree(first);
        return 0;
    }
    if (has_converted_names(input, first)) {
        // Written, but a converted name may still differ on re-reading.
        g_free(xml1);
        tagtree_free_tree(first);
        return 0;
    }
    tagtree_node *second, *third;
    char *xml2 = reparse(xml1, &second);
    require_same_content(first, second, xml1, false);
    char *xml3 = reparse(xml2, &third);
    require_same_content(second, third, xml2, true);
    if (std::strcmp(xml2, xml3) != 0)
        fuzz::fail("second and third serialization differ", std::string(xml2) + "\n---\n" + xml3);
    g_free(xml3);
    g_free(xml2);
    g_free(xml1);
    tagtree_free_tree(third);
    tagtree_free_tree(second);
    tagtree_free_tree(first);
    return 0;
}
