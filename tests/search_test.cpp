// SPDX-License-Identifier: MIT
// Search: elements by name, and by the value or absence of one attribute.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tree_build.h"
#include "support/tree_check.h"

namespace {

// Each node carries its label as text, which no search looks at.
tagtree_node *Labelled(const char *name, const char *label,
                       std::vector<std::pair<const char *, const char *>> attributes = {})
{
    // The label goes into the text because names repeat in the fixture; FindLabel and Labels tell
    // nodes apart by it. The name may be null, as for node u.
    tagtree_node *node = tagtree_create_node();
    tagtree_set_name(node, name);
    tagtree_set_text(node, label);
    for (auto [key, value] : attributes)
        tagtree_add_attribute(node, key, value);
    return node;
}

// Returns the child, not the parent, so that Fixture can keep a handle on a new node and hang
// others below it.
tagtree_node *Add(tagtree_node *parent, tagtree_node *child)
{
    tagtree_add_child(parent, child);
    return child;
}

// item:1[id=1]
//   group:g
//     item:2[id=2 kind=a]  Item:3[id=3]  item:4[kind=A]
//     (no name):u[kind=a]
//       item:5[kind=a]
//   item:6[kind=a]
//     item:7
//   "":8[kind=a]
tagtree_node *Fixture()
{
    // Children are added in the order the walk must meet them, since the expected lists in kCases
    // are compared in order. Labels must stay unique, or FindLabel picks the wrong start node.
    tagtree_node *root = Labelled("item", "1", {{"id", "1"}});
    tagtree_node *group = Add(root, Labelled("group", "g"));
    Add(group, Labelled("item", "2", {{"id", "2"}, {"kind", "a"}}));
    Add(group, Labelled("Item", "3", {{"id", "3"}}));
    Add(group, Labelled("item", "4", {{"kind", "A"}}));
    // The unnamed node cannot match, yet the search has to go on below it: from g, "item" must
    // still reach 5.
    tagtree_node *unnamed = Add(group, Labelled(nullptr, "u", {{"kind", "a"}}));
    Add(unnamed, Labelled("item", "5", {{"kind", "a"}}));
    // A matching node with a matching child: a search must descend below a match, so "item" from 6
    // gives 6 and 7.
    tagtree_node *six = Add(root, Labelled("item", "6", {{"kind", "a"}}));
    Add(six, Labelled("item", "7"));
    Add(root, Labelled("", "8", {{"kind", "a"}}));
    return root;
}

// Walks the full node list instead of using a search, so the start node does not depend on the
// functions under test. Gives null when no node has the label.
tagtree_node *FindLabel(tagtree_node *root, const char *label)
{
    GList *all = tagtree_get_all_tags(root);
    tagtree_node *found = nullptr;
    for (GList *c = all; c; c = c->next) {
        auto *node = static_cast<tagtree_node *>(c->data);
        if (g_str_equal(node->text, label))
            found = node;
    }
    // Frees the list cells only; the nodes belong to the tree, so found stays valid.
    g_list_free(all);
    return found;
}

// Only reads the list, which the caller still has to free. A null list gives an empty vector,
// equal to an expected {}.
std::vector<std::string> Labels(GList *list)
{
    std::vector<std::string> labels;
    for (GList *c = list; c; c = c->next)
        labels.push_back(static_cast<tagtree_node *>(c->data)->text);
    return labels;
}

// One row checks both the list search and its single-node counterpart, whose answer must be the
// head of the list.
struct SearchCase {
    const char *start;  // label of the start node; null: a null node
    const char *name;
    // When false, the two attribute fields go unused except in the failure trace.
    bool by_attribute;
    const char *attr_name;
    // Null and "" differ: null asks for nodes without the attribute, "" for an attribute whose
    // value is empty. From 1, "item" with id null gives 4, 5, 6 and 7, but with id "" nothing.
    const char *attr_value;
    std::vector<std::string> expected;
};

// To work out a row, take the name matches in walk order and then filter them. For "item" with
// kind null from 1, the names give 1, 2, 4, 5, 6, 7; nodes 2, 4, 5 and 6 have a kind, which leaves
// 1 and 7.
const SearchCase kCases[] = {
    // By name: the start node first, then depth-walk order; exact case.
    {"1", "item", false, nullptr, nullptr, {"1", "2", "4", "5", "6", "7"}},
    {"1", "Item", false, nullptr, nullptr, {"3"}},
    {"1", "ITEM", false, nullptr, nullptr, {}},
    {"1", "group", false, nullptr, nullptr, {"g"}},
    {"g", "item", false, nullptr, nullptr, {"2", "4", "5"}},
    {"6", "item", false, nullptr, nullptr, {"6", "7"}},
    {"7", "group", false, nullptr, nullptr, {}},
    // A node without a name matches nothing, not even the empty name.
    {"1", "", false, nullptr, nullptr, {"8"}},
    {"u", "", false, nullptr, nullptr, {}},
    // By attribute value: exact and case-sensitive in name and value.
    {"1", "item", true, "kind", "a", {"2", "5", "6"}},
    {"1", "item", true, "kind", "A", {"4"}},
    {"1", "item", true, "Kind", "a", {}},
    {"1", "item", true, "id", "1", {"1"}},
    {"1", "item", true, "id", "", {}},
    {"1", "Item", true, "id", "3", {"3"}},
    {"1", "", true, "kind", "a", {"8"}},
    {"u", "item", true, "kind", "a", {"5"}},
    // A null value: the attribute must be absent.
    {"1", "item", true, "kind", nullptr, {"1", "7"}},
    {"1", "item", true, "id", nullptr, {"4", "5", "6", "7"}},
    {"1", "item", true, "other", nullptr, {"1", "2", "4", "5", "6", "7"}},
    {"1", "group", true, "kind", nullptr, {"g"}},
    {"1", "missing", true, "kind", nullptr, {}},
    // Null arguments give null.
    {nullptr, "item", false, nullptr, nullptr, {}},
    {"1", nullptr, false, nullptr, nullptr, {}},
    {nullptr, "item", true, "kind", "a", {}},
    {"1", nullptr, true, "kind", nullptr, {}},
    {"1", "item", true, nullptr, "a", {}},
    {"1", "item", true, nullptr, nullptr, {}},
};

}  // namespace

TEST(Search, CasesInWalkOrder)
{
    tagtree_node *root = Fixture();
    // Compared again after the loop, to show that no search changed the tree.
    const std::string before = DescribeTree(root);
    for (const SearchCase &c : kCases) {
        SCOPED_TRACE(testing::Message() << "start " << (c.start ? c.start : "(null)") << ", name "
                                        << (c.name ? c.name : "(null)") << ", attr "
                                        << (c.attr_name ? c.attr_name : "(null)") << "="
                                        << (c.attr_value ? c.attr_value : "(null)"));
        tagtree_node *start = c.start ? FindLabel(root, c.start) : nullptr;
        // A mistyped label would otherwise turn into a null start, and a row expecting {} would
        // pass without testing anything.
        ASSERT_TRUE(start || !c.start);
        GList *list;
        tagtree_node *single;
        if (c.by_attribute) {
            list = tagtree_find_tags_with_attribute(start, c.name, c.attr_name, c.attr_value);
            single = tagtree_find_tag_with_attribute(start, c.name, c.attr_name, c.attr_value);
        } else {
            list = tagtree_find_tags(start, c.name);
            single = tagtree_find_tag(start, c.name);
        }
        EXPECT_EQ(Labels(list), c.expected);
        if (c.expected.empty()) {
            EXPECT_EQ(list, nullptr);  // null, never an empty list object
        }
        // Compares node pointers, not labels. For kind=a from 1 the list is 2, 5, 6, so the single
        // search must return node 2 itself.
        EXPECT_EQ(single, list ? list->data : nullptr);
        // A proper GList: callers may walk it backwards too.
        if (list) {
            EXPECT_EQ(list->prev, nullptr);
        }
        for (GList *cell = list; cell && cell->next; cell = cell->next)
            EXPECT_EQ(cell->next->prev, cell);
        g_list_free(list);
    }
    EXPECT_EQ(DescribeTree(root), before);
    EXPECT_TRUE(TreeIsConsistent(root));
    tagtree_free_tree(root);
}

// Every search covers a million-level chain without recursion, on an
// ordinary 8 MiB thread stack.
TEST(Search, MillionNodeChain)
{
    // Being constexpr, n can be used in the lambda without a capture.
    constexpr int n = 1000000;
    RunOnStack(8u << 20, [] {
        tagtree_node *leaf = nullptr;
        tagtree_node *root = BuildChain(n, &leaf);
        tagtree_node *middle = root;
        // Each step takes the first child, the only one in a chain, down to depth 500000.
        while (middle->depth < n / 2)
            middle = static_cast<tagtree_node *>(middle->children->data);
        // With one mark half-way and one at the very end, the search must carry on past a match to
        // the last level.
        tagtree_add_attribute(middle, "mark", "x");
        tagtree_add_attribute(leaf, "mark", "x");

        GList *all = tagtree_find_tags(root, "n");
        guint count = 0;
        bool in_order = true;
        // In a chain, a node's depth equals its place in the list, from 0 to 999999. One flag
        // stands for all comparisons, so a failure does not print a million messages; once it is
        // false, count stops advancing too.
        for (GList *c = all; c; c = c->next)
            in_order = in_order && static_cast<tagtree_node *>(c->data)->depth == int(count++);
        EXPECT_EQ(count, guint(n));
        EXPECT_TRUE(in_order);
        g_list_free(all);

        GList *marked = tagtree_find_tags_with_attribute(root, "n", "mark", "x");
        // Fatal, because the next checks dereference the first and second cells.
        ASSERT_EQ(g_list_length(marked), 2u);
        EXPECT_EQ(marked->data, middle);
        EXPECT_EQ(marked->next->data, leaf);
        g_list_free(marked);

        GList *unmarked = tagtree_find_tags_with_attribute(root, "n", "mark", nullptr);
        // All nodes but the two marked ones: 999998.
        EXPECT_EQ(g_list_length(unmarked), guint(n - 2));
        g_list_free(unmarked);

        EXPECT_EQ(tagtree_find_tags(root, "none"), nullptr);
        EXPECT_EQ(tagtree_find_tag(root, "none"), nullptr);
        // The start node is tested before its descendants, which match as well.
        EXPECT_EQ(tagtree_find_tag(middle, "n"), middle);
        EXPECT_EQ(tagtree_find_tag_with_attribute(root, "n", "mark", "x"), middle);
        // The attribute exists but holds "x", so the whole chain is searched in vain.
        EXPECT_EQ(tagtree_find_tag_with_attribute(root, "n", "mark", "y"), nullptr);

        // Done inside the lambda, so freeing the deep chain has to fit the same stack.
        tagtree_free_tree(root);
    });
}
