// SPDX-License-Identifier: MIT
// Tree model: node records, linking, attributes, walks and release.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/tree_build.h"
#include "support/tree_check.h"

namespace {

// Steps along the list from its head, so the cost grows with index. Past the last child GLib gives
// null, which some loops here use as their end; node itself must not be null.
tagtree_node *Child(const tagtree_node *node, guint index)
{
    return static_cast<tagtree_node *>(g_list_nth_data(node->children, index));
}

// Copies the names in list order and leaves the list to the caller, who still frees its cells. A
// node with a null name must not be in it, as std::string cannot be built from null.
std::vector<std::string> Names(GList *list)
{
    std::vector<std::string> names;
    for (GList *cell = list; cell; cell = cell->next)
        names.push_back(static_cast<tagtree_node *>(cell->data)->name);
    return names;
}

// Callback for the walks. user_data must point to a vector of strings, since the cast is
// unchecked; the names are copied, so the record stays usable after the tree is freed.
void RecordName(tagtree_node *node, gpointer user_data)
{
    static_cast<std::vector<std::string> *>(user_data)->push_back(node->name);
}

// Like RecordName, but keeps the node pointers, so that comparisons test identity rather than
// equal names. The pointers are good only while the tree lives.
void RecordNode(tagtree_node *node, gpointer user_data)
{
    static_cast<std::vector<tagtree_node *> *>(user_data)->push_back(node);
}

// R(A(A1(A11)) B(B1)): the two walk orders differ on it.
tagtree_node *WorkedExample()
{
    return Node("R", {Node("A", {Node("A1", {Node("A11")})}), Node("B", {Node("B1")})});
}

}  // namespace

// ---- Nodes and linking ----------------------------------------------------

TEST(Node, CreatedEmpty)
{
    tagtree_node *node = tagtree_create_node();
    EXPECT_EQ(node->parent, nullptr);
    EXPECT_EQ(node->name, nullptr);
    EXPECT_EQ(node->depth, 0);
    EXPECT_EQ(node->text, nullptr);
    EXPECT_EQ(node->attributes, nullptr);
    EXPECT_EQ(node->children, nullptr);
    EXPECT_EQ(node->namespace_uri, nullptr);
    tagtree_free_tree(node);
}

// One setter with the field it fills. The pointer to member lets a single test body read name,
// text or namespace_uri through node->*c.field.
struct SetterCase {
    const char *label;
    void (*set)(tagtree_node *, const char *);
    char *tagtree_node::*field;
};

class Setter : public ::testing::TestWithParam<SetterCase> {};

TEST_P(Setter, CopiesClearsAndTakesItsOwnString)
{
    const SetterCase &c = GetParam();
    tagtree_node *node = tagtree_create_node();

    // A writable array rather than a literal: changing it after the call would show in the field
    // if the setter had kept the pointer instead of a copy.
    char buffer[] = "first";
    c.set(node, buffer);
    buffer[0] = 'X';
    ASSERT_NE(node->*c.field, buffer);
    EXPECT_STREQ(node->*c.field, "first");

    // The new value is the very string being replaced. A setter that freed the old string before
    // copying would read released memory here.
    c.set(node, node->*c.field);
    EXPECT_STREQ(node->*c.field, "first");

    c.set(node, "second");
    EXPECT_STREQ(node->*c.field, "second");

    // Null clears the field. The second call meets a field that is already null and must leave it
    // so.
    c.set(node, nullptr);
    EXPECT_EQ(node->*c.field, nullptr);
    c.set(node, nullptr);
    EXPECT_EQ(node->*c.field, nullptr);

    // A null node is to be ignored. Nothing is compared afterwards: the test passes this step by
    // not crashing.
    c.set(nullptr, "ignored");
    tagtree_free_tree(node);
}

// The label becomes part of the test's name, so each must be unique and made of characters that
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Fields, Setter,
    ::testing::Values(SetterCase{"name", tagtree_set_name, &tagtree_node::name},
                      SetterCase{"text", tagtree_set_text, &tagtree_node::text},
                      SetterCase{"namespace", tagtree_set_namespace, &tagtree_node::namespace_uri}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(Link, MovingASubtreeCarriesItsDepths)
{
    LogCapture log;
    tagtree_node *root = Node("R", {Node("A", {Node("X", {Node("Y")})}), Node("B", {Node("C")})});
    tagtree_node *a = Child(root, 0), *x = Child(a, 0), *y = Child(x, 0);
    tagtree_node *c = Child(Child(root, 1), 0);

    // C stands at depth 2, so X lands at 3 and its child Y at 4. X must also leave A's list, or
    // the tree would show it twice.
    tagtree_add_child(c, x);
    EXPECT_EQ(DescribeTree(root), "R(A B(C(X(Y))))");
    EXPECT_EQ(x->parent, c);
    EXPECT_EQ(x->depth, 3);
    EXPECT_EQ(y->depth, 4);
    EXPECT_TRUE(TreeIsConsistent(root));

    // Back up to the root: the whole subtree renumbers downwards.
    tagtree_add_child(root, x);
    // X is appended after B, and both depths drop by two: X from 3 to 1, Y from 4 to 2.
    EXPECT_EQ(DescribeTree(root), "R(A B(C) X(Y))");
    EXPECT_EQ(x->depth, 1);
    EXPECT_EQ(y->depth, 2);
    EXPECT_TRUE(TreeIsConsistent(root));

    // A whole other tree joins beneath a leaf.
    tagtree_node *other = Node("O", {Node("P", {Node("Q")})});
    // O was a root at depth 0. Beneath Y, which is at depth 2, it becomes 3, P becomes 4 and Q
    // becomes 5.
    tagtree_add_child(y, other);
    EXPECT_EQ(DescribeTree(root), "R(A B(C) X(Y(O(P(Q)))))");
    EXPECT_EQ(Child(Child(other, 0), 0)->depth, 5);
    EXPECT_TRUE(TreeIsConsistent(root));

    // None of these moves makes a cycle, so the cycle check must not have warned about any of
    // them.
    EXPECT_TRUE(log.messages().empty());
    tagtree_free_tree(root);
}

// Adding a child to the parent it already has moves it to the end. The length check would catch a
// second link left for the same node, and the depth must stay 1.
TEST(Link, ReAddingAChildPutsItLast)
{
    struct Case {
        guint index;
        const char *expected;
    };
    // Index 2 is already last and stays there; index 0 takes a out of (a b c) and appends it,
    // giving (b c a).
    for (const Case &c : {Case{2, "P(a b c)"}, Case{0, "P(b c a)"}, Case{1, "P(a c b)"}}) {
        SCOPED_TRACE(c.expected);
        tagtree_node *parent = Node("P", {Node("a"), Node("b"), Node("c")});
        tagtree_node *child = Child(parent, c.index);
        tagtree_add_child(parent, child);
        EXPECT_EQ(DescribeTree(parent), c.expected);
        EXPECT_EQ(g_list_length(parent->children), 3u);
        EXPECT_EQ(child->depth, 1);
        EXPECT_TRUE(TreeIsConsistent(parent));
        tagtree_free_tree(parent);
    }
}

TEST(Link, UnlinkRenumbersFromZero)
{
    tagtree_node *root =
        Node("R", {Node("a"), Node("b", {Node("c", {Node("d", {Node("e")})})}), Node("f")});
    tagtree_node *b = Child(root, 1);

    // b was at depth 1, so every node below it must come up by one as b becomes a root at 0.
    tagtree_unlink_node(b);
    EXPECT_EQ(DescribeTree(root), "R(a f)");
    EXPECT_EQ(b->parent, nullptr);
    std::vector<int> depths;
    // Follows the first child at each step and ends when Child gives null for the leaf e, having
    // collected the depths of b, c, d and e.
    for (tagtree_node *n = b; n; n = Child(n, 0))
        depths.push_back(n->depth);
    EXPECT_EQ(depths, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(TreeIsConsistent(root));
    EXPECT_TRUE(TreeIsConsistent(b));

    // A root stays as it is.
    tagtree_unlink_node(b);
    EXPECT_EQ(DescribeTree(b), "b(c(d(e)))");
    EXPECT_EQ(b->depth, 0);

    // After unlinking, the two trees share no nodes, so each needs its own release.
    tagtree_free_tree(b);
    tagtree_free_tree(root);
}

TEST(Link, CycleIsRefusedWithAWarning)
{
    struct Case {
        const char *label;
        const char *parent_path;  // child indices from the root
        const char *child_path;
    };
    // Paths into R(A(A1(A11)) B(B1)): "" is R, "0" is A, "00" is A1, ...
    const Case cases[] = {
        {"root beneath itself", "", ""},
        {"inner node beneath itself", "0", "0"},
        {"leaf beneath itself", "000", "000"},
        {"beneath its child", "0", ""},
        {"beneath a grandchild", "00", "0"},
        {"beneath a deep descendant", "000", ""},
        {"beneath a descendant in its last branch", "10", ""},
        {"beneath its only grandchild", "10", "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        tagtree_node *root = WorkedExample();
        // Follows one digit per level, so a path can name child indices 0 to 9 only. The empty
        // path gives root itself.
        auto at = [&](const char *path) {
            tagtree_node *n = root;
            for (; *path; ++path)
                n = Child(n, *path - '0');
            return n;
        };
        // Capturing starts after the tree is built, so the count below covers the refused call
        // alone.
        LogCapture log;
        tagtree_add_child(at(c.parent_path), at(c.child_path));
        // A refusal must leave everything as it was. Unlinking the child before checking for a
        // cycle would already have changed this text in the cases where the child is not the root.
        EXPECT_EQ(DescribeTree(root), "R(A(A1(A11)) B(B1))");
        EXPECT_EQ(root->parent, nullptr);
        EXPECT_TRUE(TreeIsConsistent(root));
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0].level, G_LOG_LEVEL_WARNING);
        EXPECT_NE(log.messages()[0].text.find("tagtree_add_child"), std::string::npos)
            << log.messages()[0].text;
        tagtree_free_tree(root);
    }
}

// Hanging small subtrees one below the other makes a tall tree; the cycle
// check of each call must not walk up all of it, or this takes hours.
TEST(Link, SmallSubtreesHungDeepStayCheap)
{
    // In round i the bottom is at depth 2 * i, so climbing to the root each time would add up to
    // about 200000 * 199999, or 40 billion, steps.
    constexpr int pieces = 200000;
    tagtree_node *root = tagtree_create_node();
    tagtree_node *bottom = root;
    for (int i = 0; i < pieces; ++i) {
        tagtree_node *top = tagtree_create_node();
        tagtree_node *below = tagtree_create_node();
        // The pair is joined before it is hung, so each round moves a subtree of two nodes, not a
        // single leaf. This makes bottom two levels deeper per round, 400000 at the end.
        tagtree_add_child(top, below);
        tagtree_add_child(bottom, top);
        bottom = below;
    }
    EXPECT_EQ(bottom->depth, 2 * pieces);
    EXPECT_TRUE(TreeIsConsistent(root));
    {
        LogCapture log;
        // The cheap check must still see a real cycle, here across the full height. The root must
        // stay parentless, or the release below would not start from a proper root.
        tagtree_add_child(bottom, root);
        EXPECT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(root->parent, nullptr);
    }
    tagtree_free_tree(root);
}

// ---- Attributes -----------------------------------------------------------

TEST(Attribute, ReplaceMovesToTheEnd)
{
    tagtree_node *node = Node("e");
    tagtree_add_attribute(node, "a", "1");
    tagtree_add_attribute(node, "b", "2");
    tagtree_add_attribute(node, "c", "3");
    // Replacing drops the record a=1 and appends a=9, so b now heads the list.
    tagtree_add_attribute(node, "a", "9");
    EXPECT_EQ(DescribeTree(node), "e[b=2 c=3 a=9]");

    // The record's own strings, given back for itself.
    auto *b = static_cast<tagtree_attribute *>(node->attributes->data);
    tagtree_add_attribute(node, b->name, b->value);
    EXPECT_EQ(DescribeTree(node), "e[c=3 a=9 b=2]");

    // An empty value is stored as an empty string; it does not remove the attribute.
    tagtree_add_attribute(node, "c", "");
    EXPECT_EQ(DescribeTree(node), "e[a=9 b=2 c=]");
    EXPECT_TRUE(TreeIsConsistent(node));
    tagtree_free_tree(node);
}

TEST(Attribute, StringsAreCopied)
{
    tagtree_node *node = Node("e");
    char name[] = "key", value[] = "val";
    tagtree_add_attribute(node, name, value);
    // Both caller buffers change. Finding the attribute under "key" afterwards proves that the
    // name was copied, and the value is compared below.
    name[0] = value[0] = 'X';
    tagtree_attribute *attr = tagtree_get_attribute(node, "key");
    ASSERT_NE(attr, nullptr);
    EXPECT_NE(attr->name, name);
    EXPECT_STREQ(attr->value, "val");
    tagtree_free_tree(node);
}

TEST(Attribute, Remove)
{
    tagtree_node *node = Node("e");
    tagtree_add_attribute(node, "a", "1");
    tagtree_add_attribute(node, "b", "2");
    tagtree_add_attribute(node, "c", "3");

    // Neither name matches, the second by case alone, so the list must stay unchanged.
    tagtree_remove_attribute(node, "missing");
    tagtree_remove_attribute(node, "B");
    EXPECT_EQ(DescribeTree(node), "e[a=1 b=2 c=3]");

    // The name handed in is the string of the record being released.
    tagtree_remove_attribute(node, tagtree_get_attribute(node, "b")->name);
    EXPECT_EQ(DescribeTree(node), "e[a=1 c=3]");
    // With b gone, this takes the first record and then the last one left, after which the list
    // must be null. The removal that follows runs on an empty list.
    tagtree_remove_attribute(node, tagtree_get_attribute(node, "a")->name);
    tagtree_remove_attribute(node, tagtree_get_attribute(node, "c")->name);
    EXPECT_EQ(node->attributes, nullptr);
    tagtree_remove_attribute(node, "a");
    tagtree_free_tree(node);
}

TEST(Attribute, LookupIsExact)
{
    tagtree_node *node = Node("e");
    EXPECT_EQ(tagtree_get_attribute_value(node, "id"), nullptr);
    // The three names differ by case or by one more letter, so a lookup that ignored case or
    // compared only a prefix would return a wrong value below.
    tagtree_add_attribute(node, "id", "x");
    tagtree_add_attribute(node, "ID", "y");
    tagtree_add_attribute(node, "idx", "z");
    EXPECT_STREQ(tagtree_get_attribute_value(node, "id"), "x");
    EXPECT_STREQ(tagtree_get_attribute_value(node, "ID"), "y");
    EXPECT_EQ(tagtree_get_attribute_value(node, "Id"), nullptr);
    EXPECT_EQ(tagtree_get_attribute_value(node, "i"), nullptr);
    EXPECT_EQ(tagtree_get_attribute(node, "iD"), nullptr);
    // Compares addresses: the lookup returns the stored record itself, not a copy of it.
    EXPECT_EQ(tagtree_get_attribute(node, "idx"), g_list_last(node->attributes)->data);
    tagtree_free_tree(node);
}

// ---- Walks ----------------------------------------------------------------

TEST(Walk, WorkedExampleOrders)
{
    tagtree_node *root = WorkedExample();
    std::vector<std::string> depth, width;
    tagtree_iterate_depth(root, RecordName, &depth);
    tagtree_iterate_width(root, RecordName, &width);
    EXPECT_EQ(depth, (std::vector<std::string>{"R", "A", "A1", "A11", "B", "B1"}));
    // This is not plain breadth-first order, which would put B1 before A11. The children of a node
    // are visited together, then each child's descendants in turn, so all below A comes before B1.
    EXPECT_EQ(width, (std::vector<std::string>{"R", "A", "B", "A1", "A11", "B1"}));

    GList *all = tagtree_get_all_tags(root);
    EXPECT_EQ(Names(all), depth);
    // Frees the list cells only; the nodes still belong to the tree, which is used again below.
    g_list_free(all);

    // From an inner node: that subtree only, the start node first.
    depth.clear();
    width.clear();
    tagtree_iterate_depth(Child(root, 0), RecordName, &depth);
    tagtree_iterate_width(Child(root, 0), RecordName, &width);
    EXPECT_EQ(depth, (std::vector<std::string>{"A", "A1", "A11"}));
    // Below A there is a single chain, so the two orders coincide.
    EXPECT_EQ(width, depth);
    tagtree_free_tree(root);
}

namespace {

// Node first, then each child's subtree in order. The recursion is as deep as the tree, which is
// fine for the small tree it is used on.
void ReferenceDepth(tagtree_node *node, std::vector<tagtree_node *> &out)
{
    out.push_back(node);
    for (GList *c = node->children; c; c = c->next)
        ReferenceDepth(static_cast<tagtree_node *>(c->data), out);
}

// Appends all children of node, then descends into each. It never records node itself, so the
// caller must put the start node into out first.
void ReferenceLevels(tagtree_node *node, std::vector<tagtree_node *> &out)
{
    for (GList *c = node->children; c; c = c->next)
        out.push_back(static_cast<tagtree_node *>(c->data));
    for (GList *c = node->children; c; c = c->next)
        ReferenceLevels(static_cast<tagtree_node *>(c->data), out);
}

// An irregular tree of n nodes: each new node goes under a pseudo-random
// earlier one, so families of every width and depth appear.
tagtree_node *IrregularTree(int n)
{
    std::vector<tagtree_node *> nodes{Node("0")};
    // A fixed seed gives the same tree on every run, and unsigned arithmetic wraps by definition.
    // The low eight bits are shifted away because they repeat quickly in such a generator.
    guint32 seed = 12345;
    for (int i = 1; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The index is below the number of nodes made so far, so a parent always exists before its
        // child and node 0 stays the root. With i = 1 there is one entry, so node 1 goes under
        // node 0.
        tagtree_node *parent = nodes[(seed >> 8) % nodes.size()];
        tagtree_node *node = Node(std::to_string(i).c_str());
        tagtree_add_child(parent, node);
        nodes.push_back(node);
    }
    return nodes[0];
}

}  // namespace

TEST(Walk, IrregularTreeMatchesRecursiveReference)
{
    tagtree_node *root = IrregularTree(300);
    ASSERT_TRUE(TreeIsConsistent(root));
    // want_width starts with root because ReferenceLevels leaves out its start node.
    std::vector<tagtree_node *> want_depth, want_width{root}, depth, width;
    ReferenceDepth(root, want_depth);
    ReferenceLevels(root, want_width);
    // Confirms that the reference itself reached every node, so that the comparison below does not
    // rest on a partial tree.
    ASSERT_EQ(want_depth.size(), 300u);
    ASSERT_NE(want_depth, want_width);  // the tree tells the orders apart

    tagtree_iterate_depth(root, RecordNode, &depth);
    tagtree_iterate_width(root, RecordNode, &width);
    EXPECT_EQ(depth, want_depth);
    EXPECT_EQ(width, want_width);

    GList *all = tagtree_get_all_tags(root);
    std::vector<tagtree_node *> listed;
    for (GList *c = all; c; c = c->next) {
        listed.push_back(static_cast<tagtree_node *>(c->data));
        // The next cell must point back to this one. The last cell has no next and is compared
        // with itself, which always holds.
        EXPECT_EQ(c->next ? c->next->prev : c, c);
    }
    EXPECT_EQ(listed, want_depth);
    EXPECT_EQ(all->prev, nullptr);
    g_list_free(all);
    tagtree_free_tree(root);
}

TEST(Walk, AllTagsOfALeafIsTheLeaf)
{
    tagtree_node *leaf = Node("leaf");
    GList *one = tagtree_get_all_tags(leaf);
    EXPECT_EQ(Names(one), std::vector<std::string>{"leaf"});
    g_list_free(one);
    tagtree_free_tree(leaf);
}

// ---- Release --------------------------------------------------------------

TEST(Release, FreeTreeLeavesAttachedNodesAlone)
{
    tagtree_node *root = WorkedExample();
    tagtree_add_attribute(Child(root, 0), "k", "v");
    tagtree_set_text(Child(root, 0), "text");
    tagtree_set_namespace(Child(root, 0), "urn:x");

    // Freeing a node that still has a parent must do nothing. It is tried on an inner node with
    // strings of its own and on a leaf, and the text below must show both intact.
    tagtree_free_tree(Child(root, 0));
    tagtree_free_tree(Child(Child(root, 1), 0));
    EXPECT_EQ(DescribeTree(root), "R(A{urn:x}[k=v]\"text\"(A1(A11)) B(B1))");

    // Once unlinked, the same node is a root of its own and can be freed.
    tagtree_node *a = Child(root, 0);
    tagtree_unlink_node(a);
    tagtree_free_tree(a);
    EXPECT_EQ(DescribeTree(root), "R(B(B1))");
    tagtree_free_tree(root);
}

TEST(Release, RemoveNodeKeepsSiblingsInOrder)
{
    tagtree_node *root =
        Node("R", {Node("a"), Node("b", {Node("b1"), Node("b2")}), Node("c"), Node("d")});
    tagtree_add_attribute(Child(root, 1), "k", "v");
    // Indices shift after each removal: without b the children are a, c, d, so index 2 is now d,
    // and index 0 is a.
    tagtree_remove_node(Child(root, 1));
    EXPECT_EQ(DescribeTree(root), "R(a c d)");
    tagtree_remove_node(Child(root, 2));
    EXPECT_EQ(DescribeTree(root), "R(a c)");
    tagtree_remove_node(Child(root, 0));
    EXPECT_EQ(DescribeTree(root), "R(c)");
    EXPECT_TRUE(TreeIsConsistent(root));
    // This releases the root with its last child, so no tagtree_free_tree call may follow.
    tagtree_remove_node(root);  // a root goes as a whole
}

// ---- Deep chain -----------------------------------------------------------

// A million levels: every walk, the list, unlinking and release must run
// without recursion on an ordinary 8 MiB thread stack.
TEST(DeepChain, MillionNodesOnTheDefaultStack)
{
    constexpr int n = 1000000;
    // The whole body runs on the limited stack, the release at the end included. 8u << 20 is 8
    // MiB; n is a constant, so the lambda needs no capture.
    RunOnStack(8u << 20, [] {
        tagtree_node *leaf = nullptr;
        tagtree_node *root = BuildChain(n, &leaf);
        ASSERT_EQ(leaf->depth, n - 1);

        std::vector<tagtree_node *> depth, width;
        depth.reserve(n);
        width.reserve(n);
        tagtree_iterate_depth(root, RecordNode, &depth);
        tagtree_iterate_width(root, RecordNode, &width);
        ASSERT_EQ(depth.size(), size_t(n));
        // In a chain each node has at most one child, so both orders must give the same sequence.
        EXPECT_EQ(width, depth);
        EXPECT_EQ(depth.front(), root);
        EXPECT_EQ(depth.back(), leaf);

        GList *all = tagtree_get_all_tags(root);
        EXPECT_EQ(g_list_length(all), guint(n));
        EXPECT_EQ(all->data, root);
        EXPECT_EQ(g_list_last(all)->data, leaf);
        g_list_free(all);

        // In a chain the walk order equals the depth, so depth[k] is the node at level k. This
        // finds the nodes at 500000 and 499999 without stepping down again.
        tagtree_node *middle = depth[n / 2];
        tagtree_node *above = depth[n / 2 - 1];
        tagtree_unlink_node(middle);
        EXPECT_EQ(above->children, nullptr);
        int expected = 0;
        bool renumbered = true;
        // The lower half must count from 0 to 499999. The result is gathered in one flag, so a
        // fault gives one failure instead of up to half a million.
        for (size_t i = n / 2; i < depth.size(); ++i)
            renumbered = renumbered && depth[i]->depth == expected++;
        EXPECT_TRUE(renumbered);
        EXPECT_TRUE(TreeIsConsistent(root));
        EXPECT_TRUE(TreeIsConsistent(middle));

        // Joined back beneath the leaf of the upper half, the lower half's
        // depths follow the new position.
        tagtree_add_child(above, middle);
        // above is at depth 499999, so middle returns to 500000 and the leaf to 999999.
        EXPECT_EQ(leaf->depth, n - 1);

        // The halves are joined again, so this one call releases all million nodes.
        tagtree_free_tree(root);
    });
}
