// SPDX-License-Identifier: MIT
// Tree builders and the serializer's text as strings, for the tests.
#include "support/tree_build.h"

#include <gtest/gtest.h>

// Works depth first: each child's subtree is complete before it is linked to its parent, and the
// call stack grows with the nesting of the shape.
tagtree_node *Build(const ElementShape &element)
{
    tagtree_node *node = tagtree_create_node();
    tagtree_set_name(node, element.name);
    tagtree_set_text(node, element.text);
    tagtree_set_namespace(node, element.ns);
    for (const auto &[name, value] : element.attrs)
        tagtree_add_attribute(node, name, value);
    for (const ElementShape &child : element.children)
        tagtree_add_child(node, Build(child));
    return node;
}

tagtree_node *Node(const char *name, std::initializer_list<tagtree_node *> children)
{
    tagtree_node *node = tagtree_create_node();
    tagtree_set_name(node, name);
    for (tagtree_node *child : children)
        tagtree_add_child(node, child);
    return node;
}

// Grows downwards in a loop, so a long chain needs no deep stack. With n = 3 the loop adds two
// nodes below the root; with n of 1 or less the root is alone and is also the leaf.
tagtree_node *BuildChain(int n, tagtree_node **leaf)
{
    tagtree_node *root = Node("n");
    tagtree_node *last = root;
    for (int i = 1; i < n; ++i) {
        tagtree_node *node = Node("n");
        tagtree_add_child(last, node);
        last = node;
    }
    if (leaf)
        *leaf = last;
    return root;
}

namespace {

// The serializer's text as a string, released; expects one.
std::string Taken(char *text)
{
    // EXPECT_NE records the failure and carries on, so the next line must still handle null, which
    // std::string cannot be built from.
    EXPECT_NE(text, nullptr);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

}  // namespace

std::string Xml(tagtree_node *node)
{
    return Taken(tagtree_get_xml(node));
}

std::string XmlEscapingNewlines(tagtree_node *node)
{
    return Taken(tagtree_get_xml_escape_newline(node));
}
