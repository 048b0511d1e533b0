// SPDX-License-Identifier: MIT
// Parsed and hand-built nodes together: moves between documents, subtrees
// kept after the rest is released, edits of parsed records, release in
// every order, documents on several threads, and the namespace an element
// was read in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/tree_check.h"

namespace {

constexpr const char *kDocument = "<r xmlns='u' a='1' b='2'>r text"
                                  "<s k='v'>s text<t>t text</t><t2/></s>"
                                  "<u xmlns='w' p:q='x' xmlns:p='pp'><v/></u>"
                                  "</r>";

tagtree_node *Child(const tagtree_node *node, guint index)
{
    return static_cast<tagtree_node *>(g_list_nth_data(node->children, index));
}

tagtree_node *Built(const char *name)
{
    tagtree_node *node = tagtree_create_node();
    tagtree_set_name(node, name);
    return node;
}

// Reading the lists as callers do, front to back and back to front, gives
// the same members.
::testing::AssertionResult ListsReadBothWays(const tagtree_node *root)
{
    std::vector<const tagtree_node *> nodes{root};
    for (size_t i = 0; i < nodes.size(); ++i) {
        for (GList *list : {nodes[i]->children, nodes[i]->attributes}) {
            std::vector<gpointer> forward, backward;
            for (GList *c = list; c; c = c->next)
                forward.push_back(c->data);
            for (GList *c = g_list_last(list); c; c = c->prev)
                backward.push_back(c->data);
            std::reverse(backward.begin(), backward.end());
            if (forward != backward || g_list_length(list) != forward.size() ||
                (list && list->prev))
                return ::testing::AssertionFailure() << "a list reads differently backwards";
        }
        for (GList *c = nodes[i]->children; c; c = c->next)
            nodes.push_back(static_cast<tagtree_node *>(c->data));
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// ---- Subtrees and moves ----------------------------------------------------

TEST(Mixed, SubtreeOutlivesTheRestOfItsDocument)
{
    tagtree_node *root = tagtree_parse_string(kDocument);
    tagtree_node *s = Child(root, 0);
    tagtree_unlink_node(s);
    tagtree_free_tree(root);
    EXPECT_EQ(DescribeTree(s), "s{u}[k=v]\"s text\"(t{u}\"t text\" t2{u})");
    tagtree_set_text(s, "new");
    tagtree_add_attribute(s, "k", "w");
    tagtree_add_child(s, Built("h"));
    EXPECT_TRUE(TreeIsConsistent(s));
    EXPECT_TRUE(ListsReadBothWays(s));
    char *xml = tagtree_get_xml(s);
    EXPECT_STREQ(xml,
                 "<s k=\"w\" xmlns=\"u\">new\n  <t>t text</t>\n  <t2></t2>\n  <h></h>\n</s>\n");
    g_free(xml);
    tagtree_free_tree(s);
}

// Nodes of two documents and hand-built ones are moved across, then the
// three roots are released in each of the six orders.
TEST(Mixed, MovedNodesSurviveEveryReleaseOrder)
{
    int order[] = {0, 1, 2};
    do {
        tagtree_node *roots[3] = {tagtree_parse_string(kDocument),
                                  tagtree_parse_string_no_ns("<x><y z='1'>y</y><w/></x>"),
                                  Built("h")};
        tagtree_add_child(roots[1], Child(roots[0], 0));  // s moves to the second document
        tagtree_add_child(roots[2], Child(roots[1], 0));  // y under the hand-built root
        tagtree_add_child(roots[0], Child(roots[1], 0));  // w into the first document
        tagtree_add_child(Child(Child(roots[1], 0), 1), Built("g"));
        tagtree_add_child(roots[2], Child(roots[0], 1));  // w on to the hand-built root
        const char *expected[3] = {
            "r{u}[a=1 b=2]\"r text\"(u{w}[pp*q=x](v{w}))",
            "x(s{u}[k=v]\"s text\"(t{u}\"t text\" t2{u}(g)))",
            "h(y[z=1]\"y\" w)",
        };
        for (int which : order) {
            for (int i = 0; i < 3; ++i) {
                if (!roots[i])
                    continue;
                EXPECT_EQ(DescribeTree(roots[i]), expected[i]);
                EXPECT_TRUE(TreeIsConsistent(roots[i]));
                EXPECT_TRUE(ListsReadBothWays(roots[i]));
            }
            tagtree_free_tree(roots[which]);
            roots[which] = nullptr;
        }
    } while (std::next_permutation(order, order + 3));
}

TEST(Mixed, RemovingInnerParsedNodesKeepsTheSiblings)
{
    tagtree_node *root = tagtree_parse_string(kDocument);
    tagtree_node *s = Child(root, 0);
    tagtree_remove_node(Child(s, 0));
    tagtree_add_child(s, Built("h"));
    tagtree_remove_node(Child(s, 0));
    EXPECT_EQ(DescribeTree(root), "r{u}[a=1 b=2]\"r text\"(s{u}[k=v]\"s text\"(h) "
                                  "u{w}[pp*q=x](v{w}))");
    tagtree_remove_node(s);
    tagtree_remove_node(Child(Child(root, 0), 0));
    EXPECT_EQ(DescribeTree(root), "r{u}[a=1 b=2]\"r text\"(u{w}[pp*q=x])");
    EXPECT_TRUE(ListsReadBothWays(root));
    tagtree_remove_node(root);
}

TEST(Mixed, ParsedSubtreeGoesWithItsHandBuiltParent)
{
    for (bool parsed_first : {true, false}) {
        tagtree_node *root = tagtree_parse_string(kDocument);
        tagtree_node *parent = Built("h");
        tagtree_add_child(parent, Child(root, 1));
        if (parsed_first)
            tagtree_free_tree(root);
        EXPECT_EQ(DescribeTree(parent), "h(u{w}[pp*q=x](v{w}))");
        tagtree_free_tree(parent);
        if (!parsed_first) {
            EXPECT_EQ(DescribeTree(root), "r{u}[a=1 b=2]\"r text\"(s{u}[k=v]\"s text\"(t{u}\"t "
                                          "text\" t2{u}))");
            tagtree_free_tree(root);
        }
    }
}

// ---- Edits of parsed records -----------------------------------------------

TEST(Mixed, SettersAndAttributeCallsOnParsedNodes)
{
    tagtree_node *root = tagtree_parse_string(kDocument);
    tagtree_node *s = Child(root, 0);
    tagtree_set_name(s, s->name);
    tagtree_set_text(s, "changed");
    tagtree_set_namespace(Child(s, 0), "z");
    tagtree_set_text(Child(s, 0), nullptr);
    tagtree_set_name(root, "q");
    tagtree_add_attribute(root, "a", root->name);  // replaced: moves last
    tagtree_remove_attribute(root, "b");
    tagtree_add_attribute(root, "c", tagtree_get_attribute_value(s, "k"));
    tagtree_remove_attribute(s, "k");
    tagtree_add_attribute(Child(root, 1), "pp*q", "y");
    EXPECT_EQ(DescribeTree(root), "q{u}[a=q c=v]\"r text\"(s{u}\"changed\"(t{z} t2{u}) "
                                  "u{w}[pp*q=y](v{w}))");
    EXPECT_TRUE(ListsReadBothWays(root));
    // The other elements of the namespace keep its name.
    tagtree_set_namespace(root, nullptr);
    EXPECT_STREQ(Child(Child(root, 0), 1)->namespace_uri, "u");
    tagtree_free_tree(root);
}

// Elements in one namespace share its name, stored once per document.
TEST(Mixed, NamespaceNameStoredOncePerDocument)
{
    tagtree_node *root = tagtree_parse_string(kDocument);
    tagtree_node *s = Child(root, 0);
    EXPECT_EQ(root->namespace_uri, s->namespace_uri);
    EXPECT_EQ(root->namespace_uri, Child(s, 1)->namespace_uri);
    EXPECT_EQ(Child(root, 1)->namespace_uri, Child(Child(root, 1), 0)->namespace_uri);
    tagtree_free_tree(root);
}

// Search results are lists of their own: g_list_free releases them, and
// reordering one leaves the tree alone.
TEST(Mixed, SearchResultsAreTheCallersLists)
{
    tagtree_node *root = tagtree_parse_string(kDocument);
    GList *all = tagtree_get_all_tags(root);
    all = g_list_reverse(all);
    all = g_list_delete_link(all, all);
    g_list_free(all);
    EXPECT_EQ(g_list_length(root->children), 2u);
    EXPECT_TRUE(ListsReadBothWays(root));
    tagtree_free_tree(root);
}

// ---- Threads ---------------------------------------------------------------

// Two trees from one document, and separate documents, edited and released
// on separate threads at the same time.
TEST(Mixed, ConcurrentTreesOfOneDocument)
{
    for (int round = 0; round < 20; ++round) {
        tagtree_node *root = tagtree_parse_string(kDocument);
        tagtree_node *parts[3] = {root, Child(root, 0), Child(root, 1)};
        tagtree_unlink_node(parts[1]);
        tagtree_unlink_node(parts[2]);
        std::vector<GThread *> threads;
        for (tagtree_node *part : parts)
            threads.push_back(g_thread_new(
                "tree",
                [](gpointer data) -> gpointer {
                    auto *node = static_cast<tagtree_node *>(data);
                    tagtree_set_text(node, "thread");
                    tagtree_node *other = tagtree_parse_string("<o><p/></o>");
                    tagtree_add_child(node, Child(other, 0));
                    tagtree_free_tree(other);
                    char *xml = tagtree_get_xml(node);
                    g_free(xml);
                    tagtree_free_tree(node);
                    return nullptr;
                },
                part));
        for (GThread *thread : threads)
            g_thread_join(thread);
    }
}

// Threads that each read small documents in both modes, at the same time,
// and end: each reads its own text, and what a thread keeps for reading
// goes with it (the leak checkers of the sanitizer and valgrind runs see
// it).
TEST(Mixed, SmallDocumentsOnThreadsThatEnd)
{
    for (int round = 0; round < 5; ++round) {
        std::vector<GThread *> threads;
        for (int t = 0; t < 4; ++t)
            threads.push_back(g_thread_new(
                "reader",
                [](gpointer data) -> gpointer {
                    const std::string id = std::to_string(GPOINTER_TO_INT(data));
                    const std::string xml = "<r xmlns:p='urn:" + id + "'><p:c n='" + id + "'/></r>";
                    bool right = true;
                    for (int i = 0; i < 50; ++i) {
                        tagtree_node *ns = tagtree_parse_string(xml.c_str());
                        tagtree_node *plain = tagtree_parse_string_no_ns(xml.c_str());
                        right =
                            right && DescribeTree(ns) == "r(c{urn:" + id + "}[n=" + id + "])" &&
                            DescribeTree(plain) == "r[xmlns:p=urn:" + id + "](p:c[n=" + id + "])";
                        tagtree_free_tree(ns);
                        tagtree_free_tree(plain);
                    }
                    return GINT_TO_POINTER(right);
                },
                GINT_TO_POINTER(round * 4 + t)));
        for (GThread *thread : threads)
            EXPECT_TRUE(GPOINTER_TO_INT(g_thread_join(thread)));
    }
}

// ---- The namespace an element was read in ----------------------------------

// Loaded, saved and loaded again, every element keeps its namespace: an
// element that the document puts in no namespace under a namespaced
// parent is written with xmlns="".
TEST(NoNamespace, SurvivesTheRoundTrip)
{
    const char *documents[] = {
        "<r xmlns='u'><c xmlns=''><d/></c></r>",
        ("<xsl:stylesheet xmlns:xsl='x'><xsl:template><p xmlns=''><b/></p>"
         "</xsl:template></xsl:stylesheet>"),
        "<r xmlns='u'><c xmlns=''><d xmlns='u'><e xmlns=''/></d></c></r>",
        "<r xmlns='u'><xml:c><d xmlns=''/></xml:c></r>",
        "<a xmlns='urn'><xml:s xmlns=''><ha/></xml:s></a>",
        "<p:r xmlns:p='u'><c/><p:d><e/></p:d></p:r>",
        "<r><c xmlns=''/></r>",
    };
    for (const char *doc : documents) {
        SCOPED_TRACE(doc);
        tagtree_node *first = tagtree_parse_string(doc);
        char *xml = tagtree_get_xml(first);
        tagtree_node *second = tagtree_parse_string(xml);
        EXPECT_EQ(DescribeTree(second), DescribeTree(first)) << xml;
        char *again = tagtree_get_xml(second);
        EXPECT_STREQ(again, xml);
        g_free(again);
        g_free(xml);
        tagtree_free_tree(second);
        tagtree_free_tree(first);
    }
}

// The fact stays with the node while it has no namespace of its own:
// moved under another namespaced parent or under a parent whose namespace
// a setter changed, it is still written in no namespace. Setting its own
// namespace (even to none) gives it the rule of hand-built nodes: a child
// without namespace inherits its parent's on reading. Plain mode knows no
// namespaces and writes xmlns="" as the attribute it read.
TEST(NoNamespace, FollowsTheNodeUntilItsNamespaceIsSet)
{
    tagtree_node *root = tagtree_parse_string("<r xmlns='u'><c xmlns=''/><d/></r>");
    tagtree_node *c = Child(root, 0);
    tagtree_node *other = tagtree_parse_string("<o xmlns='v'/>");
    tagtree_add_child(other, c);
    tagtree_set_namespace(other, "w");
    char *xml = tagtree_get_xml(other);
    EXPECT_STREQ(xml, "<o xmlns=\"w\">\n  <c xmlns=\"\"></c>\n</o>\n");
    g_free(xml);
    tagtree_set_namespace(c, nullptr);
    xml = tagtree_get_xml(other);
    EXPECT_STREQ(xml, "<o xmlns=\"w\">\n  <c></c>\n</o>\n");
    g_free(xml);
    xml = tagtree_get_xml(root);
    EXPECT_STREQ(xml, "<r xmlns=\"u\">\n  <d></d>\n</r>\n");
    g_free(xml);
    tagtree_free_tree(other);
    tagtree_free_tree(root);

    root = tagtree_parse_string_no_ns("<r xmlns='u'><c xmlns=''/></r>");
    xml = tagtree_get_xml(root);
    EXPECT_STREQ(xml, "<r xmlns=\"u\">\n  <c xmlns=\"\"></c>\n</r>\n");
    g_free(xml);
    tagtree_free_tree(root);
}
