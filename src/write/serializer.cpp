// XML serializer: a node and its subtree as indented text, one element per
// line, built in one buffer in one walk of the tree cursor.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "tree/containers.h"
#include "tree/tree_private.h"
#include "write/escape.h"
#include "write/serializer.h"
#include "write/xml_check.h"

namespace tagtree {

namespace {

// Prefixes for the namespaced attributes of one element (names of the form
// uri "*" local): each new namespace gets the next free nsN, skipping the
// nsN prefixes that the element's other attribute names already use.
class prefix_table {
public:
    void reset(const GList *attributes) noexcept
    {
        by_uri_.clear();
        // The map's clear() gives its table back, so an element after one
        // with very many namespaces does not pay for its size.
        by_uri_index_.clear();
        taken_.clear();
        next_taken_ = 0;
        next_ = 0;
        for (const GList *cell = attributes; cell; cell = cell->next) {
            const char *name = static_cast<const tagtree_attribute *>(cell->data)->name;
            if (!std::strchr(name, '*'))
                note_taken(name);
        }
        std::sort(taken_.begin(), taken_.end());
    }

    // The prefix number for uri; *is_new is set when it was just assigned.
    uint64_t prefix_for(std::string_view uri, bool *is_new) noexcept
    {
        if (by_uri_index_.empty()) {
            for (const auto &[known, number] : by_uri_)
                if (known == uri) {
                    *is_new = false;
                    return number;
                }
        } else if (uint64_t *found = by_uri_index_.find(uri)) {
            *is_new = false;
            return *found;
        }
        while (next_taken_ < taken_.size() && taken_[next_taken_] <= next_) {
            if (taken_[next_taken_] == next_)
                next_++;
            next_taken_++;
        }
        uint64_t number = next_++;
        by_uri_.push_back({uri, number});
        // Many namespaces on one element: switch to a hashed lookup.
        if (by_uri_.size() > 16) {
            if (by_uri_index_.empty())
                for (const auto &[known, known_number] : by_uri_)
                    by_uri_index_.insert(known, known_number);
            else
                by_uri_index_.insert(uri, number);
        }
        *is_new = true;
        return number;
    }

private:
    // Records N when name is "nsN:..." or "xmlns:nsN", N written the way
    // generated prefixes are (decimal, no leading zero).
    void note_taken(std::string_view name) noexcept
    {
        std::string_view prefix;
        if (name.starts_with("xmlns:"))
            prefix = std::string_view(name.data() + 6, name.size() - 6);
        else if (size_t colon = name.find(':'); colon != std::string_view::npos)
            prefix = std::string_view(name.data(), colon);
        else
            return;
        if (prefix.size() < 3 || prefix.size() > 21 || !prefix.starts_with("ns"))
            return;
        std::string_view digits(prefix.data() + 2, prefix.size() - 2);
        if (digits.size() > 1 && digits[0] == '0')
            return;
        uint64_t number = 0;  // at most 19 digits: no overflow
        for (char d : digits) {
            if (d < '0' || d > '9')
                return;
            number = number * 10 + static_cast<uint64_t>(d - '0');
        }
        taken_.push_back(number);
    }

    struct uri_prefix {
        std::string_view uri;
        uint64_t number;
    };
    growable_array<uri_prefix> by_uri_;
    string_map<uint64_t> by_uri_index_;
    growable_array<uint64_t> taken_;
    size_t next_taken_ = 0;
    uint64_t next_ = 0;
};

// Writes number in decimal to digits (room for 20); returns the length.
size_t format_decimal(uint64_t number, char *digits) noexcept
{
    char reversed[20];
    size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number);
    for (size_t i = 0; i < n; i++)
        digits[i] = reversed[n - 1 - i];
    return n;
}

class serializer {
public:
    serializer(output_buffer &out, bool escape_newlines) noexcept
        : out_(out), escape_newlines_(escape_newlines)
    {
    }

    // The start tag of root, its children's subtrees in list order, its end
    // tag: the recursive order, walked by the tree cursor so that depth
    // costs heap rather than call stack.
    bool write_subtree(const tagtree_node *root) noexcept
    {
        root_ = root;
        return walk_enter_leave(
            root, [this](const tagtree_node *node) { return write_start_tag(node); },
            [this](const tagtree_node *node) { write_end_tag(node); });
    }

private:
    void write_indent(int32_t depth) noexcept
    {
        out_.append_char('\n');
        if (depth > 0)
            out_.append_spaces(2 * static_cast<size_t>(depth));
    }

    // Writes one attribute of node, checked as written; false (and fault_
    // set) when it cannot be written. Most names are short and plain and
    // are copied in one pass; a name "uri*local" gets a prefix instead.
    bool write_attribute(const tagtree_node *node, const tagtree_attribute *attr,
                         bool *prefixes_ready, bool *may_clash) noexcept
    {
        const char *name = attr->name;
        out_.append_char(' ');
        const size_t mark = out_.size();
        if (size_t n = copy_plain_name(out_, name)) {
            // A plain "xmlns" meets the declaration of the element's namespace.
            if (n == 5 && std::memcmp(name, "xmlns", 5) == 0)
                *may_clash = true;
        } else {
            out_.truncate(mark);  // written again the long way
            const char *star = nullptr;
            if (!check_attribute_name(node, name, &star, may_clash, &fault_))
                return false;
            if (star) {
                if (!write_namespaced_name(node, attr,
                                           std::string_view(name, static_cast<size_t>(star - name)),
                                           star + 1, prefixes_ready))
                    return false;
            } else {
                append_markup_escaped(out_, name);
            }
        }
        out_.append_literal("=\"");
        if (text_verdict verdict = append_checked_escaped(out_, attr->value, escape_newlines_);
            verdict != text_verdict::ok)
            return set_char_data_fault(&fault_, node, char_data::attribute_value, verdict, name);
        out_.append_char('"');
        return true;
    }

    // "xml:local" for the XML namespace, "nsN:local" for any other (its
    // declaration first when the element has not used it yet), and just
    // the local name for an empty namespace. The first such name on the
    // element sets up its prefix table. False when the namespace name
    // cannot be written; a known one has been checked on its first use.
    bool write_namespaced_name(const tagtree_node *node, const tagtree_attribute *attr,
                               std::string_view uri, const char *local,
                               bool *prefixes_ready) noexcept
    {
        if (uri == xml_namespace) {
            out_.append_literal("xml:");
        } else if (!uri.empty()) {
            if (!*prefixes_ready) {
                prefixes_.reset(node->attributes);
                *prefixes_ready = true;
            }
            bool is_new = false;
            uint64_t number = prefixes_.prefix_for(uri, &is_new);
            char digits[24];
            size_t n = format_decimal(number, digits);
            if (is_new) {
                out_.append_literal("xmlns:ns");
                out_.append(digits, n);
                out_.append_literal("=\"");
                // Escaped like the element's own xmlns declaration.
                if (text_verdict verdict = append_checked_escaped(out_, uri);
                    verdict != text_verdict::ok)
                    return set_char_data_fault(&fault_, node, char_data::attribute_namespace,
                                               verdict, attr->name);
                out_.append_literal("\" ");
            }
            out_.append_literal("ns");
            out_.append(digits, n);
            out_.append_char(':');
        }
        append_markup_escaped(out_, local);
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
    // (and fault_ set) when they cannot be written.
    bool write_start_tag(const tagtree_node *node) noexcept
    {
        if (node->depth != 0)
            write_indent(node->depth);
        out_.append_char('<');
        if (in_xml_namespace(node))
            out_.append_literal("xml:");
        const size_t name_start = out_.size();
        if (!copy_plain_name(out_, node->name ? node->name : "")) {
            out_.truncate(name_start);
            if (!check_element_name(node, &fault_))
                return false;
            append_markup_escaped(out_, node->name);
        }
        const size_t attributes_start = out_.size();

        bool prefixes_ready = false;
        bool may_clash = false;
        for (const GList *cell = node->attributes; cell; cell = cell->next) {
            if (!write_attribute(node, static_cast<const tagtree_attribute *>(cell->data),
                                 &prefixes_ready, &may_clash)) {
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
                out_.append_literal(" xmlns=\"");
                if (text_verdict verdict = append_checked_escaped(out_, node->namespace_uri);
                    verdict != text_verdict::ok)
                    return set_char_data_fault(&fault_, node, char_data::element_namespace,
                                               verdict);
                out_.append_char('"');
            } else if (node == root_ && !check_namespace(node, &fault_)) {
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
        out_.append_char('>');
        if (node->text) {
            if (text_verdict verdict = append_checked_escaped(out_, node->text);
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
