// Helpers for looking at whole trees in tests: an invariant check and a
// compact one-line description, both without recursion so they work on
// very deep trees.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "tagtree.h"

// Checks the linking invariants below root: every child's parent is the
// node whose list holds it, every depth is the parent's + 1 (root: its own
// stored depth is taken as the base, so inner subtrees can be checked), no
// node appears twice, every attribute record has a name and a value.
::testing::AssertionResult TreeIsConsistent(const tagtree_node *root);

// One line per tree: name{uri}[attr=value attr=value]"text"(child child).
// Parts that are empty are left out; a null name shows as "?". Text and
// values are shown raw (line feeds as \n).
std::string DescribeTree(const tagtree_node *root);

// Builds a chain of n nodes named "n" by tagtree_add_child; returns the
// root and stores the deepest node in *leaf when leaf is given.
tagtree_node *BuildChain(int n, tagtree_node **leaf = nullptr);

// Runs body on a fresh thread whose stack is exactly bytes long (or the
// system's least thread stack where that is larger: 128 KiB on MIPS) and
// waits for it, so a test proves a deep walk fits a given stack whatever the
// shell's limit is.
void RunOnStack(std::size_t bytes, const std::function<void()> &body);
