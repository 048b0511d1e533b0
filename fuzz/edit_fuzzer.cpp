// SPDX-License-Identifier: MIT
// Tree editing: the input decodes into a sequence of calls on a pool of
// nodes, hand-built and parsed (create, parse a small document, set
// name/text/namespace, add/remove attributes, add child including attempts
// at cycles, unlink, remove, free, lookups, walks, searches,
// serialization), and the trees left are released in an order the input
// picks. A model of the expected trees is kept beside
// the library's; after every step both must agree and the linking
// invariants must hold.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "fuzz_support.h"

using fuzz::require;

namespace {

// Limits what check() has to compare after each step. create() and parse() both respect it, and it
// is low enough for one byte to select any node in the pool.
constexpr size_t max_nodes = 48;
// Limits the time spent on a long input. Bytes left over after the last step still choose the
// order of release in run().
constexpr int max_steps = 2000;

using Text = std::optional<std::string>;

// The expected state of one library node. The pointers serve as identities and own nothing. A
// field without a value stands for a null string, which is distinct from an empty one.
struct Model {
    tagtree_node *parent = nullptr;
    std::vector<tagtree_node *> children;
    Text fields[3];  // name, text, namespace_uri
    // In the order the library must keep them; check() compares by position.
    std::vector<std::pair<std::string, std::string>> attributes;
    // Parsed in no namespace under a namespaced parent, its own namespace
    // not set since: written with xmlns="".
    bool read_without_namespace = false;
};

// Hands out the input a byte at a time. Reading past the end gives zeros, so an operation cut
// short by the end of the input still gets valid arguments, and only run() has to test for the
// end.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// Names, values and namespaces, including the forms the writer treats
// apart: namespaced attribute names ("uri*local", the XML namespace) and
// the prefixes it must not collide with.
const char *const sample_strings[] = {
    "",       "a",   "b",       "ns",    "x y",       "a\nb",
    "&<>\"'", "u*v", "urn:x*a", "ns0:a", "xmlns:ns1", "http://www.w3.org/XML/1998/namespace*lang"};
// Twelve at present. pick_string() adds four further choices, which makes 16 and splits a byte
// evenly.
constexpr int sample_count = sizeof sample_strings / sizeof *sample_strings;

// Documents the parse step reads, in either mode: namespaces, undeclared
// ones, attributes of both kinds, text.
const char *const sample_documents[] = {
    "<a/>",
    "<a b='1' ns='2'>t<b>u</b><ns/></a>",
    "<a xmlns='u'><b xmlns=''><a/></b><ns xmlns='v' x:a='1' xmlns:x='urn:x'>w</ns></a>",
    "<x:a xmlns:x='u'><b/><x:b xml:lang='en'><a xmlns=''/></x:b></x:a>",
    "<a xmlns='a*b'>&lt;t&gt;<b>1</b>2<a>3</a></a>",
};
constexpr int document_count = sizeof sample_documents / sizeof *sample_documents;

// One fuzzing run. Each operation draws its arguments from the input, makes the library call and
// applies the expected effect to the model; run() calls check() after each one. Strings taken from
// the tree belong to the library and may be released by the call they are passed to, so the model
// has to use or copy them before that call.
struct Session {
    // A freed node has to leave the pool at once, since pick() could otherwise hand it to the
    // library again.
    std::vector<tagtree_node *> pool;  // every live node
    // Holds the same nodes as the pool. Indexing with an unknown node would silently insert an
    // empty entry, so only live nodes may be used as keys.
    std::unordered_map<tagtree_node *, Model> model;
    Input in;

    explicit Session(Input input) : in(input) {}

    // The pool must not be empty, because its size is the divisor below; step() sees to that.
    tagtree_node *pick()
    {
        uint8_t b = in.byte();
        if (b == 255)
            return nullptr;  // the calls must ignore a null node
        // With 5 nodes in the pool, byte 7 picks index 2.
        return pool[b % pool.size()];
    }

    // The numbering 0, 1, 2 is the one used by Model::fields and set_field().
    static char **field(tagtree_node *node, int which)
    {
        return which == 0 ? &node->name : which == 1 ? &node->text : &node->namespace_uri;
    }

    // A string argument: null, a sample, or a string the tree itself holds
    // (so setters and attribute calls see their own records' strings).
    const char *pick_string(tagtree_node *node)
    {
        uint8_t b = in.byte();
        // One byte carries two choices. With 12 samples, byte 29 gives choice 13 and sub 1, which
        // is the node's own text.
        int choice = b % (sample_count + 4), sub = b / (sample_count + 4);
        if (choice == 0)
            return nullptr;
        if (choice <= sample_count)
            return sample_strings[choice - 1];
        if (choice == sample_count + 1)
            return node ? *field(node, sub % 3) : nullptr;
        // The last two choices take the name or the value of one of the node's attributes. The
        // list is not empty here, so its length can be a divisor.
        if (node && node->attributes) {
            GList *cell = g_list_nth(node->attributes, sub % g_list_length(node->attributes));
            auto *attr = static_cast<tagtree_attribute *>(cell->data);
            return choice == sample_count + 2 ? attr->name : attr->value;
        }
        // Reached when one of those two choices meets a null node or one without attributes.
        return "a";
    }

    // Tells from the model whether node lies in the tree under ancestor. A node is within itself,
    // so adding a node to itself counts as a cycle. The climb ends because add_child() never
    // records a cycle.
    bool within(tagtree_node *node, tagtree_node *ancestor)
    {
        for (; node; node = model[node].parent)
            if (node == ancestor)
                return true;
        return false;
    }

    // Makes the node a root in the model, with its own children still attached. The other siblings
    // keep their order. Does nothing for a node that is a root already.
    void detach(tagtree_node *node)
    {
        Model &m = model[node];
        if (!m.parent)
            return;
        auto &siblings = model[m.parent].children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
        m.parent = nullptr;
    }

    std::vector<tagtree_node *> subtree(tagtree_node *start)
    {
        // Serves as result and queue at once, which gives breadth-first order. The loop uses an
        // index because push_back can move the elements and invalidate iterators.
        std::vector<tagtree_node *> nodes{start};
        for (size_t i = 0; i < nodes.size(); ++i)
            for (tagtree_node *child : model[nodes[i]].children)
                nodes.push_back(child);
        return nodes;
    }

    void forget_subtree(tagtree_node *start)
    {
        // The list is complete before the first entry is erased, as subtree() needs the model's
        // child lists. The start must be a root by now, or its parent's list would keep a dead
        // pointer.
        for (tagtree_node *node : subtree(start)) {
            model.erase(node);
            pool.erase(std::find(pool.begin(), pool.end(), node));
        }
    }

    int32_t model_depth(tagtree_node *node)
    {
        // Counted from the parent links on each call rather than stored, so moving a subtree needs
        // no update of depths in the model.
        int32_t depth = 0;
        for (tagtree_node *p = model[node].parent; p; p = model[p].parent)
            ++depth;
        return depth;
    }

    // Library and model agree on every live node, and the live nodes form
    // sound trees that hold nothing else.
    void check()
    {
        // Shared by all check_tree() calls of this pass, so that its size can be compared with the
        // pool at the end.
        std::unordered_set<const tagtree_node *> seen;
        for (tagtree_node *node : pool) {
            const Model &m = model[node];
            require(node->parent == m.parent, "parent differs from the model");
            require(node->depth == model_depth(node), "depth differs from the model");
            require(fuzz::list_nodes(node->children) == m.children,
                    "children differ from the model");
            for (int f = 0; f < 3; ++f)
                require(fuzz::same_string(*field(node, f),
                                          m.fields[f] ? m.fields[f]->c_str() : nullptr),
                        "string field differs from the model");
            size_t i = 0;
            for (GList *a = node->attributes; a; a = a->next, ++i) {
                auto *attr = static_cast<tagtree_attribute *>(a->data);
                // The bound is tested before the model is indexed, so a surplus attribute in the
                // library is reported instead of read past the end. The count after the loop
                // catches the opposite case, where the library has too few.
                require(i < m.attributes.size() && m.attributes[i].first == attr->name &&
                            m.attributes[i].second == attr->value,
                        "attributes differ from the model");
            }
            require(i == m.attributes.size(), "attribute count differs from the model");
            // Starting only at roots checks each tree once.
            if (!node->parent)
                fuzz::check_tree(node, seen);
        }
        require(seen.size() == pool.size(), "trees do not hold exactly the live nodes");
    }

    void set_field(int which)
    {
        tagtree_node *node = pick();
        const char *value = pick_string(node);
        // Copied before the setter runs, since value may point to the very string that the setter
        // replaces.
        Text expected = value ? Text(value) : Text();
        if (which == 0)
            tagtree_set_name(node, value);
        else if (which == 1)
            tagtree_set_text(node, value);
        else
            tagtree_set_namespace(node, value);
        if (node) {
            model[node].fields[which] = expected;
            // Any explicit namespace call, even with null, ends the special state left by parsing.
            if (which == 2)
                model[node].read_without_namespace = false;
        }
    }

    void add_attribute()
    {
        tagtree_node *node = pick();
        const char *name = pick_string(node);
        const char *value = pick_string(node);
        // A null node, name or value must leave the attributes as they are, so the model changes
        // only when all three are given.
        if (node && name && value) {
            auto &attrs = model[node].attributes;
            std::string n(name), v(value);
            // Setting an existing name moves it to the end: a=1, b=2 followed by a=3 must give
            // b=2, a=3.
            attrs.erase(std::remove_if(attrs.begin(), attrs.end(),
                                       [&](const auto &a) { return a.first == n; }),
                        attrs.end());
            attrs.emplace_back(n, v);
        }
        tagtree_add_attribute(node, name, value);
    }

    void remove_attribute()
    {
        tagtree_node *node = pick();
        const char *name = pick_string(node);
        // Done before the library call, because name may be the string of the attribute about to
        // be removed.
        if (node && name) {
            auto &attrs = model[node].attributes;
            std::string n(name);
            attrs.erase(std::remove_if(attrs.begin(), attrs.end(),
                                       [&](const auto &a) { return a.first == n; }),
                        attrs.end());
        }
        tagtree_remove_attribute(node, name);
    }

    void lookup_attribute()
    {
        tagtree_node *node = pick();
        const char *name = pick_string(node);
        tagtree_attribute *attr = tagtree_get_attribute(node, name);
        const char *value = tagtree_get_attribute_value(node, name);
        tagtree_attribute *expected = nullptr;
        // The expected result is the first match in the library's own list.
        if (node && name)
            for (GList *a = node->attributes; a && !expected; a = a->next)
                if (std::strcmp(static_cast<tagtree_attribute *>(a->data)->name, name) == 0)
                    expected = static_cast<tagtree_attribute *>(a->data);
        // Compares addresses, not contents: both lookups have to return the stored record and its
        // own string, not a copy.
        require(attr == expected, "get_attribute result");
        require(value == (expected ? expected->value : nullptr), "get_attribute_value result");
    }

    void add_child()
    {
        tagtree_node *parent = pick();
        tagtree_node *child = pick();
        int warnings = fuzz::log_record().warnings();
        tagtree_add_child(parent, child);
        // The model has not been changed yet, so this judges the trees as they were before the
        // call.
        bool cycle = parent && child && within(parent, child);
        // A refused cycle has to log exactly one warning; everything else, null arguments
        // included, has to log none.
        require(fuzz::log_record().warnings() == warnings + (cycle ? 1 : 0),
                cycle ? "cycle refused without a warning" : "unexpected warning");
        if (!parent || !child || cycle)
            return;
        // Adding a child moves it away from its old parent. This holds for the same parent too:
        // with children a and b, adding a again gives b, a.
        detach(child);
        model[child].parent = parent;
        model[parent].children.push_back(child);
    }

    // The node becomes a root and keeps its subtree. Nothing is freed, so the pool stays the same.
    void unlink()
    {
        tagtree_node *node = pick();
        tagtree_unlink_node(node);
        if (node)
            detach(node);
    }

    void remove_node()
    {
        tagtree_node *node = pick();
        if (node) {
            // Detaching comes first so that the parent's list in the model drops the node before
            // its entry is erased.
            detach(node);
            forget_subtree(node);
        }
        tagtree_remove_node(node);
    }

    void free_tree()
    {
        tagtree_node *node = pick();
        // Freeing a node that has a parent is expected to do nothing. The model is left alone in
        // that case, and the check() that follows would show any change.
        if (node && !model[node].parent)
            forget_subtree(node);
        tagtree_free_tree(node);
    }

    void walk_and_search()
    {
        tagtree_node *node = pick();
        if (!node)
            return;
        fuzz::check_walks(node);
        // The target may lie in another tree than node, so the searches run both with strings that
        // occur under node and with strings that don't.
        tagtree_node *target = pool[in.byte() % pool.size()];
        const char *attr_name = pick_string(target);
        const char *attr_value = pick_string(target);
        fuzz::check_search(node, target->name, attr_name, attr_value);
    }

    // A null string matches none of the names, so an unnamed element is not readable.
    static bool one_of(const char *s, std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            if (s && std::strcmp(s, name) == 0)
                return true;
        return false;
    }

    // Names that make a well-formed document: elements with plain names,
    // attributes with plain or namespaced ("uri*local") ones.
    static bool readable(const std::vector<tagtree_node *> &nodes)
    {
        for (tagtree_node *node : nodes) {
            if (!one_of(node->name, {"a", "b", "ns"}))
                return false;
            for (GList *a = node->attributes; a; a = a->next)
                if (!one_of(static_cast<tagtree_attribute *>(a->data)->name,
                            {"a", "b", "ns", "u*v", "urn:x*a",
                             "http://www.w3.org/XML/1998/namespace*lang"}))
                    return false;
        }
        return true;
    }

    // Reading written XML back namespace-aware gives the subtree's names,
    // texts and attributes (as reading normalizes values and splits text at
    // references). An element's namespace is declared unless its stored
    // parent has the same one; undeclared, it is the written parent's,
    // unless the element was read in none under a namespaced parent.
    void check_read_back(tagtree_node *start, const char *xml)
    {
        // Both trees are listed in the same order and compared index by index.
        std::vector<tagtree_node *> nodes = fuzz::depth_order(start);
        int warnings = fuzz::log_record().warnings();
        tagtree_node *copy = tagtree_parse_string(xml);
        require(fuzz::log_record().warnings() == warnings, "written tree does not read back", xml);
        std::vector<tagtree_node *> read = fuzz::depth_order(copy);
        // Has to hold before the loop below, which indexes both lists with the same i.
        require(read.size() == nodes.size(), "read-back tree has another size", xml);
        // The namespace each element should read back with. Entries are filled in list order, and
        // a child looks up its parent's, so parents have to come before their children.
        std::unordered_map<tagtree_node *, std::optional<std::string>> expected_ns;
        for (size_t i = 0; i < nodes.size(); ++i) {
            tagtree_node *n = nodes[i], *r = read[i];
            // The written subtree becomes a document of its own. If start has depth 2, a node at
            // depth 3 reads back at depth 1.
            require(r->depth == n->depth - start->depth, "read-back depth", xml);
            require(fuzz::same_string(r->name, n->name), "read-back name", xml);
            require(fuzz::without_space(r->text) == fuzz::without_space(n->text), "read-back text",
                    xml);
            bool declared =
                n->namespace_uri && !(n->parent && n->parent->namespace_uri &&
                                      std::strcmp(n->parent->namespace_uri, n->namespace_uri) == 0);
            // Read in no namespace under a namespaced parent: declared none.
            bool declared_none = !n->namespace_uri && n->parent && n->parent->namespace_uri &&
                                 model[n].read_without_namespace;
            std::optional<std::string> ns;
            if (declared) {
                // An empty namespace string declares no namespace, so ns stays unset. Others are
                // compared in normalized form, since a declaration is an attribute value and is
                // read as one.
                if (*n->namespace_uri)
                    ns = fuzz::normalized_value(n->namespace_uri);
            } else if (n != start && !declared_none) {
                // Inherited from the written parent. The start has none, so if it declares nothing
                // it reads back in no namespace, even when its stored parent shares its namespace.
                ns = expected_ns[n->parent];
            }
            // Stored even when unset, so that children inherit the absence too.
            expected_ns[n] = ns;
            require(ns ? fuzz::same_string(r->namespace_uri, ns->c_str()) : !r->namespace_uri,
                    "read-back namespace", xml);
            GList *x = n->attributes, *y = r->attributes;
            // Attributes must come back in the same order. The loop stops at the shorter list, and
            // the check after it rejects leftovers in either.
            for (; x && y; x = x->next, y = y->next) {
                auto *ax = static_cast<tagtree_attribute *>(x->data);
                auto *ay = static_cast<tagtree_attribute *>(y->data);
                require(fuzz::same_string(ax->name, ay->name), "read-back attribute name", xml);
                // An XML parser turns a literal newline in an attribute value into a space, so the
                // stored value is normalized before the comparison.
                require(fuzz::normalized_value(ax->value) == ay->value, "read-back attribute value",
                        xml);
            }
            require(!x && !y, "read-back attribute count", xml);
        }
        tagtree_free_tree(copy);
    }

    void serialize()
    {
        tagtree_node *node = pick();
        bool unnamed = false;
        // Looks at the whole subtree, since one element without a name is enough to prevent the
        // output.
        if (node)
            for (tagtree_node *n : subtree(node))
                unnamed = unnamed || !n->name || !*n->name;
        bool escape_newlines = in.byte() & 1;
        // A subtree holding an element with a null or empty name is not
        // written, with a warning; neither is any other that would not be
        // well-formed.
        char *xml = fuzz::serialize_checked(node, escape_newlines);
        // Works in one direction only: output requires a node and names throughout, but a null
        // result is also accepted for a fully named subtree.
        require(!xml || (node && !unnamed), "serialization result");
        // Read back only when newlines were left unescaped and the names are among those
        // readable() accepts; other trees get only the checks above.
        if (xml && !escape_newlines && readable(subtree(node)))
            check_read_back(node, xml);
        g_free(xml);
    }

    // Calls with null arguments that must neither crash nor change a tree; the check() after the
    // step confirms the latter. The pool is not empty here, so front() is valid.
    void null_arguments()
    {
        tagtree_set_name(nullptr, "a");
        tagtree_add_child(nullptr, nullptr);
        tagtree_unlink_node(nullptr);
        tagtree_add_attribute(nullptr, "a", "b");
        tagtree_remove_attribute(nullptr, "a");
        tagtree_iterate_depth(nullptr, fuzz::collect_node, nullptr);
        tagtree_iterate_width(pool.front(), nullptr, nullptr);
        require(!tagtree_get_all_tags(nullptr), "node list of null");
        require(!tagtree_find_tags(nullptr, "a"), "search of null");
        require(!tagtree_find_tags_with_attribute(pool.front(), "a", nullptr, "b"),
                "search without an attribute name");
        tagtree_free_tree(nullptr);
        tagtree_remove_node(nullptr);
    }

    void create()
    {
        // With a full pool the step passes without effect.
        if (pool.size() >= max_nodes)
            return;
        tagtree_node *node = tagtree_create_node();
        require(node && !node->parent && !node->name && !node->text && !node->attributes &&
                    !node->children && !node->namespace_uri && node->depth == 0,
                "created node is not empty");
        pool.push_back(node);
        // Inserts an empty entry, which is just what a new node should match.
        model[node];
    }

    // Parses one of the sample documents; its nodes join the pool.
    void parse()
    {
        // One byte selects document and mode: 7 gives document 7 % 5 = 2, and 7 / 5 = 1 is odd, so
        // it is parsed with namespaces.
        uint8_t b = in.byte();
        const char *doc = sample_documents[b % document_count];
        bool namespaces = (b / document_count) & 1;
        tagtree_node *root =
            namespaces ? tagtree_parse_string(doc) : tagtree_parse_string_no_ns(doc);
        std::vector<tagtree_node *> nodes = fuzz::depth_order(root);
        // The document joins whole or not at all. Neither the pool nor the model knows its nodes
        // yet, so freeing the tree is enough.
        if (pool.size() + nodes.size() > max_nodes) {
            tagtree_free_tree(root);
            return;
        }
        for (tagtree_node *node : nodes) {
            // The model is copied from the parsed tree, so this step takes the parser's names and
            // values as given and later steps are measured against them.
            Model &m = model[node];
            m.parent = node->parent;
            m.children = fuzz::list_nodes(node->children);
            for (int f = 0; f < 3; ++f)
                if (const char *value = *field(node, f))
                    m.fields[f] = value;
            for (GList *a = node->attributes; a; a = a->next) {
                auto *attr = static_cast<tagtree_attribute *>(a->data);
                m.attributes.emplace_back(attr->name, attr->value);
            }
            // Remembers what the tree's strings alone don't show: a null namespace that came from
            // the document itself. check_read_back() then expects no namespace instead of the
            // parent's.
            m.read_without_namespace =
                namespaces && !node->namespace_uri && node->parent && node->parent->namespace_uri;
            pool.push_back(node);
        }
    }

    void step()
    {
        // Takes no input byte. Every other operation may count on at least one node.
        if (pool.empty()) {
            create();
            return;
        }
        // Setters and add_child() have three of the 16 values each, so that trees tend to gain
        // content and structure. The default case is value 15, shared by serialize() and
        // null_arguments() according to the next byte.
        switch (in.byte() % 16) {
        case 0:
            create();
            break;
        case 1:
            parse();
            break;
        case 2:
        case 3:
        case 4:
            set_field(in.byte() % 3);
            break;
        case 5:
            add_attribute();
            break;
        case 6:
            remove_attribute();
            break;
        case 7:
            lookup_attribute();
            break;
        case 8:
        case 9:
        case 10:
            add_child();
            break;
        case 11:
            unlink();
            break;
        case 12:
            remove_node();
            break;
        case 13:
            free_tree();
            break;
        case 14:
            walk_and_search();
            break;
        default:
            if (in.byte() & 1)
                serialize();
            else
                null_arguments();
            break;
        }
    }

    void run()
    {
        for (int steps = 0; steps < max_steps && !in.empty(); ++steps) {
            step();
            // Checking after every step ties a failure to the call that caused it.
            check();
        }
        // The trees left go in an order the input picks (the last bytes,
        // or pool order once they run out).
        std::vector<tagtree_node *> roots;
        // Only roots are collected, as freeing a root releases all of its nodes. From here on pool
        // and model are out of date and are not used again.
        for (tagtree_node *node : pool)
            if (!node->parent)
                roots.push_back(node);
        while (!roots.empty()) {
            size_t which = in.byte() % roots.size();
            tagtree_free_tree(roots[which]);
            roots.erase(roots.begin() + static_cast<std::ptrdiff_t>(which));
        }
    }
};

}  // namespace

// libFuzzer calls this once before the first input, so the handler is in place for every run.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::install_log_handler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The log counts are global and would otherwise carry over from the previous input.
    fuzz::log_record().reset();
    Session session{Input(data, size)};
    session.run();
    require(fuzz::log_record().others() == 0, "tree calls logged other than a warning");
    return 0;
}
