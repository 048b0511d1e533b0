// SPDX-License-Identifier: MIT
// XML serializer: a node and its subtree as indented text, one element per
// line, built in one buffer in one walk of the tree cursor (two when a
// literal name turns out to hold a generated prefix).
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/containers.h"
#include "base/messages.h"
#include "base/xml_facts.h"
#include "tree/tree_private.h"
#include "write/escape.h"
#include "write/prefix_table.h"
#include "write/serializer.h"
#include "write/written_names.h"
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
    // The caller's buffer is taken over while writing and handed back at
    // the end: held by value, it is reached without an extra load.
    serializer(output_buffer &out, bool escape_newlines) noexcept
        : caller_out_(out),
          value_mask_(escape_newlines ? byte_class::stop | byte_class::newline : byte_class::stop)
    {
        out_.swap(caller_out_);
    }
    ~serializer() { out_.swap(caller_out_); }
    serializer(const serializer &) = delete;
    serializer &operator=(const serializer &) = delete;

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
            names_.clear();
            note_literal_names(root);
        }
        if (out_.failed() || declarations_.failed()) {
            too_large_ = true;  // walked to the end, counting
            return false;
        }
        if (declarations_.size())
            out_.insert(declarations_at_, declarations_.data(), declarations_.size());
        return !out_.failed();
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

    static void write_indent(output_cursor &out, int32_t depth) noexcept
    {
        out.append_indent(depth > 0 ? TAGTREE_INDENT_STEP * static_cast<size_t>(depth) : 0);
    }

    // Character data, only escaped when parsed, else checked as written,
    // and then the character close (none when 0). stop_mask says what
    // stops a plain run besides the bytes the check looks at. Most strings
    // are short and plain: their copy and close take one reservation.
    static text_verdict append_data(output_cursor &out, const char *text, unsigned char stop_mask,
                                    bool parsed, char close = 0) noexcept
    {
        using namespace byte_class;
        if (!parsed)
            stop_mask |= high_byte;
        char *to = out.prepare(17);
        const size_t n = copy_plain_run(to, text, stop_mask | string_end);
        if (text[n] == '\0') {
            to[n] = close;
            out.commit(close ? n + 1 : n);
            return text_verdict::ok;
        }
        out.commit(n);
        text_verdict verdict = text_verdict::ok;
        if (parsed)
            append_markup_escaped_rest(out.sync(), text + n, stop_mask);
        else
            verdict = append_checked_escaped_rest(out.sync(), text + n, stop_mask);
        out.resume();
        if (close && verdict == text_verdict::ok)
            out.append_char(close);
        return verdict;
    }

    // Writes one attribute of node, checked as written unless parsed; false
    // (and fault_ set, or restart_) when it cannot be written. Most names
    // are short and plain: the space, the name and `="` take one
    // reservation; a name "uri*local" gets a prefix instead.
    bool write_attribute(output_cursor &out, const tagtree_node *node,
                         const tagtree_attribute *attr, bool parsed, bool is_name_known,
                         bool *may_clash) noexcept
    {
        const char *name = attr->name;
        // Names added by hand are copies of their own: only parsed ones meet
        // again.
        if (const written_names::entry *known = parsed ? names_.find(name) : nullptr) {
            std::memcpy(out.prepare(sizeof known->bytes), known->bytes, sizeof known->bytes);
            out.commit(known->length);
            *may_clash |= known->may_clash;
        } else if (!write_attribute_name(out, node, attr, parsed, is_name_known, may_clash)) {
            return false;
        }
        if (text_verdict verdict = append_data(out, attr->value, value_mask_, parsed, '"');
            verdict != text_verdict::ok)
            return set_char_data_fault(&fault_, node, char_data::attribute_value, verdict, name);
        // Only a name that may clash can be a plain "xmlns".
        if (*may_clash && name[0] == 'x' && std::strcmp(name, "xmlns") == 0)
            literal_default_ = attr->value;
        return true;
    }

    // Writes ` name="` for an attribute whose name was not written yet, and
    // keeps what it wrote for the next attribute of that name.
    bool write_attribute_name(output_cursor &out, const tagtree_node *node,
                              const tagtree_attribute *attr, bool parsed, bool is_name_known,
                              bool *may_clash) noexcept
    {
        const char *name = attr->name;
        const size_t start = out.size();
        bool clash = false;
        char *to = out.prepare(19);
        to[0] = ' ';
        if (size_t n = copy_plain_name_to(to + 1, name)) {
            to[n + 1] = '=';
            to[n + 2] = '"';
            out.commit(n + 3);
            // A plain "xmlns" meets the declaration of the element's namespace.
            clash = n == 5 && std::memcmp(name, "xmlns", 5) == 0;
            if (!note_literal(name))
                return false;
        } else {
            out.commit(1);  // the space; the name the long way
            const char *star = nullptr;
            if (!check_attribute_name(node, name, is_name_known, &star, &clash, &fault_))
                return false;
            if (star) {
                if (!write_namespaced_name(out, node, attr,
                                           std::string_view(name, static_cast<size_t>(star - name)),
                                           star + 1, parsed))
                    return false;
            } else {
                if (!note_literal(name))
                    return false;
                append_markup_escaped(out.sync(), name);
                out.resume();
            }
            out.append_literal("=\"");
        }
        *may_clash |= clash;
        if (parsed && !out.failed())
            names_.remember(name, out.data() + start, out.size() - start, clash);
        return true;
    }

    // "xml:local" for the XML namespace, "nsN:local" for any other (its
    // declaration kept for the subtree's root when it is new), and just
    // the local name for an empty namespace. False when the namespace name
    // cannot be written; a known one has been checked on its first use.
    bool write_namespaced_name(output_cursor &out, const tagtree_node *node,
                               const tagtree_attribute *attr, std::string_view uri,
                               const char *local, bool parsed) noexcept
    {
        if (uri == xml_namespace) {
            out.append_literal("xml:");
        } else if (!uri.empty()) {
            bool is_new = false;
            uint64_t number = prefixes_.prefix_for(uri, &is_new);
            char digits[24];
            size_t n = format_decimal(number, digits);
            if (is_new && !declare_prefix(node, attr, uri, digits, n, parsed))
                return false;
            char *to = out.prepare(n + 3);
            to[0] = 'n';
            to[1] = 's';
            std::memcpy(to + 2, digits, n);
            to[n + 2] = ':';
            out.commit(n + 3);
        }
        if (size_t n = copy_plain_name_to(out.prepare(16), local)) {
            out.commit(n);
        } else {
            append_markup_escaped(out.sync(), local);
            out.resume();
        }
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

    // Most namespace names are not the XML namespace's: the first byte
    // tells most of them apart without a call.
    static bool in_xml_namespace(const tagtree_node *node) noexcept
    {
        const char *uri = node->namespace_uri;
        return uri && uri[0] == 'h' && std::strcmp(uri, xml_namespace.data()) == 0;
    }

    // Writes `<` (or `</` when closing) and the element name: an element
    // in the XML namespace (read from <xml:...>) keeps the prefix bound to
    // it, since no default namespace may be declared as that namespace;
    // every other element is written by its local name. False (and fault_
    // set) when the name cannot be written; parsed, it is known to be one.
    // xml_prefix: in_xml_namespace(node).
    bool write_element_name(output_cursor &out, const tagtree_node *node, bool closing,
                            bool is_name_known, bool xml_prefix) noexcept
    {
        char *const start = out.prepare(2 + 4 + 16);
        char *to = start;
        *to++ = '<';
        if (closing)
            *to++ = '/';
        if (xml_prefix) {
            std::memcpy(to, "xml:", 4);
            to += 4;
        }
        const size_t opening = static_cast<size_t>(to - start);
        if (size_t n = copy_plain_name_to(to, node->name ? node->name : "")) {
            out.commit(opening + n);
            return true;
        }
        out.commit(opening);
        if (!is_name_known && !check_element_name(node, &fault_))
            return false;
        append_markup_escaped(out.sync(), node->name);
        out.resume();
        return true;
    }

    // Writes the start tag of node and its text, checked as written; false
    // (and fault_ set, or restart_) when they cannot be written.
    bool write_start_tag(const tagtree_node *node) noexcept
    {
        const parsed_strings parsed(node);
        output_cursor out(out_);
        if (node->depth != 0)
            write_indent(out, node->depth);
        const bool xml_prefix = in_xml_namespace(node);
        if (!write_element_name(out, node, false, parsed.name, xml_prefix))
            return false;
        if (!note_literal(node->name))
            return false;
        const size_t attributes_start = out.size();

        bool may_clash = false;
        literal_default_ = nullptr;
        uint32_t index = 0;
        for (const GList *cell = node->attributes; cell; cell = cell->next, index++) {
            const bool parsed_attribute = index < parsed.attributes;
            if (!write_attribute(out, node, static_cast<const tagtree_attribute *>(cell->data),
                                 parsed_attribute, parsed_attribute && parsed.names, &may_clash)) {
                if (!restart_)
                    check_namespace(node, &fault_);  // its fault comes first
                return false;
            }
        }

        if (node->namespace_uri && !xml_prefix) {
            const tagtree_node *parent = node->parent;
            bool inherited = parent && parent->namespace_uri &&
                             (parent->namespace_uri == node->namespace_uri ||
                              std::strcmp(parent->namespace_uri, node->namespace_uri) == 0);
            if (!inherited) {
                if (!check_default_namespace(node, &fault_))
                    return false;
                out.append_literal(" xmlns=\"");
                if (text_verdict verdict = append_data(out, node->namespace_uri, byte_class::stop,
                                                       parsed.namespace_name, '"');
                    verdict != text_verdict::ok)
                    return set_char_data_fault(&fault_, node, char_data::element_namespace,
                                               verdict);
            } else if (node == root_ && !parsed.namespace_name && !check_namespace(node, &fault_)) {
                // Written by an ancestor outside the subtree, or nowhere:
                // checked all the same. Inside it, the parent checked it.
                return false;
            }
        } else if (!node->namespace_uri && node->parent && node->parent->namespace_uri &&
                   read_in_no_namespace(node)) {
            // Read so from the document: without this it would move into
            // the parent's namespace on the next read.
            out.append_literal(" xmlns=\"\"");
        }
        if (may_clash && !out.failed() &&
            has_duplicate_attribute(
                std::string_view(out.data() + attributes_start, out.size() - attributes_start),
                node, &fault_))
            return false;
        // Beside no declaration of the writer's own.
        if (literal_default_ && !check_literal_default(node, literal_default_, &fault_))
            return false;
        if (node == root_)
            declarations_at_ = out.size();
        out.append_char('>');
        if (node->text) {
            if (text_verdict verdict = append_data(out, node->text, byte_class::stop, parsed.text);
                verdict != text_verdict::ok)
                return set_char_data_fault(&fault_, node, char_data::text, verdict);
        }
        return true;
    }

    void write_end_tag(const tagtree_node *node) noexcept
    {
        output_cursor out(out_);
        if (node->children)
            write_indent(out, node->depth);
        write_element_name(out, node, true, true, in_xml_namespace(node));  // written once already
        if (node->children && node->depth == 0)
            out.append_literal(">\n");
        else
            out.append_char('>');
    }

public:
    const write_fault &fault() const noexcept { return fault_; }
    // Set when the subtree could be written but its text not be held; the
    // bytes it would take.
    bool too_large() const noexcept { return too_large_; }
    guint64 total_size() const noexcept { return out_.total() + declarations_.total(); }

private:
    output_buffer &caller_out_;
    output_buffer out_{0};
    const unsigned char value_mask_;  // what stops a plain run in a value
    prefix_table prefixes_;
    written_names names_;
    // The declarations of the generated prefixes, and where in the output
    // they go: the end of the root's start tag.
    output_buffer declarations_{0};
    size_t declarations_at_ = 0;
    bool restart_ = false;
    bool too_large_ = false;
    const char *literal_default_ = nullptr;  // the value of the start tag's "xmlns" attribute
    const tagtree_node *root_ = nullptr;
    write_fault fault_;
};

}  // namespace

char *serialize_subtree(output_buffer &out, const tagtree_node *node, bool escape_newlines) noexcept
{
    // A whole parsed document comes out about as long as it went in, with
    // some indentation more: room for that at once spares the copies that
    // growing the buffer step by step makes.
    if (const document_arena *arena = header_of(node)->owner; arena && arena->root() == node)
        out.reserve(arena->document_size() + arena->document_size() / 4);
    serializer writer(out, escape_newlines);
    if (writer.write_subtree(node))
        return nullptr;
    if (writer.too_large())
        return g_strdup_printf(text_too_large_format, writer.total_size());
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
        tagtree::log(tagtree::log_message::cannot_write_xml, reason);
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
