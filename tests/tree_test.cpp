// Tree model: node records, linking, attributes, walks and release.
#include <gtest/gtest.h>

#include "support/tree_check.h"

TEST(Node, CreatedEmpty)
{
    tagtree_node *node = tagtree_create_node();
    EXPECT_EQ(node->parent, nullptr);
    EXPECT_EQ(node->name, nullptr);
    EXPECT_EQ(node->depth, 0);
    tagtree_free_tree(node);
}
