// SPDX-License-Identifier: MIT
// Building trees in tests, through the public calls only.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tagtree.h"

// A tree written as data: ElementShape{"name", {children}} with optional
// text, namespace and attributes (added in order, so a repeated name
// replaces).
struct ElementShape {
    const char *name;
    std::vector<ElementShape> children = {};
    const char *text = nullptr;
    const char *ns = nullptr;
    std::vector<std::pair<const char *, const char *>> attrs = {};
};

// The tree that element describes; the caller owns it.
tagtree_node *Build(const ElementShape &element);

// name(children...), linking nodes already made.
tagtree_node *Node(const char *name, std::initializer_list<tagtree_node *> children = {});

// Builds a chain of n nodes named "n" by tagtree_add_child; returns the
// root and stores the deepest node in *leaf when leaf is given.
tagtree_node *BuildChain(int n, tagtree_node **leaf = nullptr);

// tagtree_get_xml(node) as a string, expecting a text.
std::string Xml(tagtree_node *node);
// tagtree_get_xml_escape_newline(node) as a string, expecting a text.
std::string XmlEscapingNewlines(tagtree_node *node);
