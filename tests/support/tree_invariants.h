// SPDX-License-Identifier: MIT
// The linking invariants of a tree, checked without recursion (so deep
// trees too) and without GoogleTest, for the tests and the fuzzers alike.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

#include "tagtree.h"

// Checks the tree below root: every child's parent is the node whose list
// holds it, every depth is the parent's + 1 (root: its own stored depth is
// the base, so inner subtrees can be checked; a root without parent has
// depth 0), the children and attribute lists start at their head and their
// links are sound, no node is reached twice (seen collects the nodes, across
// several trees if the caller keeps it), every attribute record has a name
// and a value, and no two attributes of a node share a name. Returns what
// is wrong, or an empty string; adds the number of nodes to *count if given.
std::string FindTreeFault(const tagtree_node *root, std::unordered_set<const tagtree_node *> &seen,
                          std::size_t *count = nullptr);

// A copy of the tree below root made through the interface alone (names,
// texts, namespaces and attributes set, children added in order), without
// recursion; released with tagtree_free_tree.
tagtree_node *CopyThroughApi(const tagtree_node *root);
