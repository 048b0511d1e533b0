// XML serializer: a node and its subtree as indented text, one element per
// line, built in one buffer in one walk of the tree cursor.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tree/tree_private.h"
#include "write/escape.h"
#include "write/prefix_table.h"
#include "write/serializer.h"
#include "write/xml_check.h"

namespace tagtree {

namespace {

// Which of a node's strings the parser stored from a document: expat has
// checked those, so they are only escaped. Text, values and namespace
// names it hands over are UTF-8 of XML characters whatever the document's
// encoding; names are XML names in UTF-8 only when the document was read
// as UTF-8 (a single-byte encoding lets through names that UTF-8 refuses).
struct parsed_strings {
    explicit parsed_strings(const tagtree_node *node) noexcept
    {
        const node_header *header = header_of(node);
        const uint32_t flags = header->flags;
        text = !(flags & heap_text);
        namespace_name = !(flags & heap_namespace);
        attributes = header->parsed_attributes;
        names = header->owner && header->owner->read_as_utf8();
        name = names && !(flags & heap_name);
    }

    bool text;
    bool namespace_name;
    bool name;            // the element's name
    bool names;           // parsed attributes' names
    uint32_t attributes;  // the first ones of the list
};

class serializer {
public:
    serializer(output_buffer &out, bool escape_newlines) noexcept
        : out_(out), escape_newlines_(escape_newlines)
    {
    }

    // The start tag of root, its children's subtrees in list order, its end
    // tag: the recursive order, walked by the tree cursor so that depth
    // costs heap rather than call stack. The namespaces of the subtree's
    // namespaced attributes are declared once, in root's start tag, when
    // the walk is over. A literal name that turns out to use a generated
    // prefix makes one more walk, with every such prefix known from the
    // start.
    bool write_subtree(const tagtree_node *root) noexcept
    {
        root_ = root;
        const size_t start = out_.size();
        for (;;) {
            if (walk_enter_leave(
                    root, [this](const tagtree_node *node) { return write_start_tag(node); },
                    [this](const tagtree_node *node) { write_end_tag(node); }))
                break;
            if (!restart_)
                return false;
            restart_ = false;
            out_.truncate(start);
            declarations_.truncate(0);
            prefixes_.restart();
            note_literal_names(root);
        }
        if (declarations_.size())
            out_.insert(declarations_at_, declarations_.data(), declarations_.size());
        return true;
    }

private:
    // Takes the numbers of every literal nsN prefix below root, so that
    // none is given to a namespace.
    void note_literal_names(const tagtree_node *root) noexcept
    {
        auto note = [this](const tagtree_node *node) {
            if (node->name)
                prefixes_.note_literal(node->name);
            for (const GList *cell = node->attributes; cell; cell = cell->next)
                prefixes_.note_literal(static_cast<const tagtree_attribute *>(cell->data)->name);
        };
        note(root);
        tree_cursor cursor(root);
        while (const tagtree_node *node = cursor.next()) {
            note(node);
            cursor.descend(node);
        }
    }

    // A literal name with a prefix that a namespace has been given: the
    // walk stops and starts again.
    bool note_literal(const char *name) noexcept
    {
        if (prefixes_.note_literal(name))
            return true;
        restart_ = true;
        return false;
    }

    void write_indent(int32_t depth) noexcept
    {
        out_.append_char('\n');
        if (depth > 0)
            out_.append_spaces(2 * static_cast<size_t>(depth));
    }

    // Character data, only escaped when parsed, else checked as written.
    text_verdict append_data(const char *text, bool parsed,
                             bool newlines_as_reference = false) noexcept
    {
        if (!parsed)
            return append_checked_escaped(out_, text, newlines_as_reference);
        append_markup_escaped(out_, text, newlines_as_reference);
        return text_verdict::ok;
    }

    // Writes one attribute of node, checked as written unless parsed; false
    // (and fault_ set, or restart_) when it cannot be written. Most names
    // are short and plain and are copied in one pass; a name "uri*local"
    // gets a prefix instead.
    bool write_attribute(const tagtree_node *node, const tagtree_attribute *attr, bool parsed,
                         bool is_name_known, bool *may_clash) noexcept
    {
        const char *name = attr->name;
        out_.append_char(' ');
        const size_t mark = out_.size();
        if (size_t n = copy_plain_name(out_, name)) {
            // A plain "xmlns" meets the declaration of the element's namespace.
            if (n == 5 && std::memcmp(name, "xmlns", 5) == 0)
                *may_clash = true;
            if (!note_literal(name))
                return false;
        } else {
            out_.truncate(mark);  // written again the long way
            const char *star = nullptr;
            if (!check_attribute_name(node, name, is_name_known, &star, may_clash, &fault_))
                return false;
            if (star) {
                if (!write_namespaced_name(node, attr,
                                           std::string_view(name, static_cast<size_t>(star - name)),
                                           star + 1, parsed))
                    return false;
            } else {
                if (!note_literal(name))
                    return false;
                append_markup_escaped(out_, name);
            }
        }
        out_.append_literal("=\"");
        if (text_verdict verdict = append_data(attr->value, parsed, escape_newlines_);
            verdict != text_verdict::ok)
            return set_char_data_fault(&fault_, node, char_data::attribute_value, verdict, name);
        out_.append_char('"');
        return true;
    }

    // "xml:local" for the XML namespace, "nsN:local" for any other (its
    // declaration kept for the subtree's root when it is new), and just
    // the local name for an empty namespace. False when the namespace name
    // cannot be written; a known one has been checked on its first use.
    bool write_namespaced_name(const tagtree_node *node, const tagtree_attribute *attr,
                               std::string_view uri, const char *local, bool parsed) noexcept
    {
        if (uri == xml_namespace) {
            out_.append_literal("xml:");
        } else if (!uri.empty()) {
            bool is_new = false;
            uint64_t number = prefixes_.prefix_for(uri, &is_new);
            char digits[24];
            size_t n = format_decimal(number, digits);
            if (is_new && !declare_prefix(node, attr, uri, digits, n, parsed))
                return false;
            out_.append_literal("ns");
            out_.append(digits, n);
            out_.append_char(':');
        }
        append_markup_escaped(out_, local);
        return true;
    }

    // Keeps ` xmlns:nsN="uri"` for the root's start tag, the namespace name
    // escaped like the element's own xmlns declaration.
    bool declare_prefix(const tagtree_node *node, const tagtree_attribute *attr,
                        std::string_view uri, const char *digits, size_t n, bool parsed) noexcept
    {
        if (!check_attribute_namespace(node, uri, attr->name, &fault_))
            return false;
        declarations_.append_literal(" xmlns:ns");
        declarations_.append(digits, n);
        declarations_.append_literal("=\"");
        if (parsed) {
            append_markup_escaped(declarations_, uri);
        } else if (text_verdict verdict = append_checked_escaped(declarations_, uri);
                   verdict != text_verdict::ok) {
            return set_char_data_fault(&fault_, node, char_data::attribute_namespace, verdict,
                                       attr->name);
        }
        declarations_.append_char('"');
        return true;
    }

    static bool in_xml_namespace(const tagtree_node *node) noexcept
    {
        return node->namespace_uri && std::strcmp(node->namespace_uri, xml_namespace.data()) == 0;
    }

    // An element in the XML namespace (read from <xml:...>) keeps the
    // prefix bound to it, since no default namespace may be declared as
    // that namespace; every other element is written by its local name.
    void write_element_name(const tagtree_node *node) noexcept
    {
        if (in_xml_namespace(node))
            out_.append_literal("xml:");
        append_markup_escaped(out_, node->name);
    }

    // Writes the start tag of node and its text, checked as written; false
    // (and fault_ set, or restart_) when they cannot be written.
    bool write_start_tag(const tagtree_node *node) noexcept
    {
        const parsed_strings parsed(node);
        if (node->depth != 0)
            write_indent(node->depth);
        out_.append_char('<');
        if (in_xml_namespace(node))
            out_.append_literal("xml:");
        const size_t name_start = out_.size();
        if (!copy_plain_name(out_, node->name ? node->name : "")) {
            out_.truncate(name_start);
            if (!parsed.name && !check_element_name(node, &fault_))
                return false;
            append_markup_escaped(out_, node->name);
        }
        if (!note_literal(node->name))
            return false;
        const size_t attributes_start = out_.size();

        bool may_clash = false;
        uint32_t index = 0;
        for (const GList *cell = node->attributes; cell; cell = cell->next, index++) {
            const bool parsed_attribute = index < parsed.attributes;
            if (!write_attribute(node, static_cast<const tagtree_attribute *>(cell->data),
                                 parsed_attribute, parsed_attribute && parsed.names, &may_clash)) {
                if (!restart_)
                    check_namespace(node, &fault_);  // its fault comes first
                return false;
            }
        }

        if (node->namespace_uri && !in_xml_namespace(node)) {
            const tagtree_node *parent = node->parent;
            bool inherited = parent && parent->namespace_uri &&
                             (parent->namespace_uri == node->namespace_uri ||
                              std::strcmp(parent->namespace_uri, node->namespace_uri) == 0);
            if (!inherited) {
                if (!check_default_namespace(node, &fault_))
                    return false;
                out_.append_literal(" xmlns=\"");
                if (text_verdict verdict = append_data(node->namespace_uri, parsed.namespace_name);
                    verdict != text_verdict::ok)
                    return set_char_data_fault(&fault_, node, char_data::element_namespace,
                                               verdict);
                out_.append_char('"');
            } else if (node == root_ && !parsed.namespace_name && !check_namespace(node, &fault_)) {
                // Written by an ancestor outside the subtree, or nowhere:
                // checked all the same. Inside it, the parent checked it.
                return false;
            }
        } else if (!node->namespace_uri && node->parent && node->parent->namespace_uri &&
                   read_in_no_namespace(node)) {
            // Read so from the document: without this it would move into
            // the parent's namespace on the next read.
            out_.append_literal(" xmlns=\"\"");
        }
        if (may_clash && has_duplicate_attribute(std::string_view(out_.data() + attributes_start,
                                                                  out_.size() - attributes_start),
                                                 node, &fault_))
            return false;
        if (node == root_)
            declarations_at_ = out_.size();
        out_.append_char('>');
        if (node->text) {
            if (text_verdict verdict = append_data(node->text, parsed.text);
                verdict != text_verdict::ok)
                return set_char_data_fault(&fault_, node, char_data::text, verdict);
        }
        return true;
    }

    void write_end_tag(const tagtree_node *node) noexcept
    {
        if (node->children)
            write_indent(node->depth);
        out_.append_literal("</");
        write_element_name(node);
        out_.append_char('>');
        if (node->children && node->depth == 0)
            out_.append_char('\n');
    }

public:
    const write_fault &fault() const noexcept { return fault_; }

private:
    output_buffer &out_;
    const bool escape_newlines_;
    prefix_table prefixes_;
    // The declarations of the generated prefixes, and where in the output
    // they go: the end of the root's start tag.
    output_buffer declarations_{0};
    size_t declarations_at_ = 0;
    bool restart_ = false;
    const tagtree_node *root_ = nullptr;
    write_fault fault_;
};

}  // namespace

char *serialize_subtree(output_buffer &out, const tagtree_node *node, bool escape_newlines) noexcept
{
    serializer writer(out, escape_newlines);
    if (writer.write_subtree(node))
        return nullptr;
    return describe_fault(writer.fault());
}

}  // namespace tagtree

namespace {

// Shared by both entry points; a subtree that cannot be written as
// well-formed XML gives null and a warning rather than a document that
// cannot be read back.
char *get_xml(tagtree_node *node, bool escape_newlines) noexcept
{
    if (!node)
        return nullptr;
    tagtree::output_buffer out;
    if (char *reason = tagtree::serialize_subtree(out, node, escape_newlines)) {
        g_log(nullptr, G_LOG_LEVEL_WARNING, "Cannot write XML: %s", reason);
        g_free(reason);
        return nullptr;
    }
    return out.release();
}

}  // namespace

extern "C" {

char *tagtree_get_xml(tagtree_node *node) noexcept
{
    return get_xml(node, false);
}

char *tagtree_get_xml_escape_newline(tagtree_node *node) noexcept
{
    return get_xml(node, true);
}

}  // extern "C"
