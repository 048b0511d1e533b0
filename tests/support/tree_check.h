// SPDX-License-Identifier: MIT
// Helpers for looking at whole trees in tests: an invariant check and a
// compact one-line description, both without recursion so they work on
// very deep trees.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "tagtree.h"

// The linking invariants below root (FindTreeFault in tree_invariants.h).
::testing::AssertionResult TreeIsConsistent(const tagtree_node *root);

// One line per tree: name{uri}[attr=value attr=value]"text"(child child).
// Parts that are empty are left out; a null name shows as "?". Text and
// values are shown raw (line feeds as \n).
std::string DescribeTree(const tagtree_node *root);

// Runs body on a fresh thread whose stack is exactly bytes long (or the
// system's least thread stack where that is larger: 128 KiB on MIPS) and
// waits for it, so a test proves a deep walk fits a given stack whatever the
// shell's limit is.
void RunOnStack(std::size_t bytes, const std::function<void()> &body);
