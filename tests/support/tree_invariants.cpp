// SPDX-License-Identifier: MIT
// Tree invariant check shared by the tests and the fuzzers.
#include "support/tree_invariants.h"

#include <string_view>
#include <vector>

std::string FindTreeFault(const tagtree_node *root, std::unordered_set<const tagtree_node *> &seen,
                          std::size_t *count)
{
    if (!root)
        return {};
    if (!root->parent && root->depth != 0)
        return "root without parent has depth " + std::to_string(root->depth);
    std::vector<const tagtree_node *> stack{root};
    std::unordered_set<std::string_view> names;
    while (!stack.empty()) {
        const tagtree_node *node = stack.back();
        stack.pop_back();
        if (count)
            ++*count;
        if (!seen.insert(node).second)
            return "node reached twice";
        if (node->attributes && node->attributes->prev)
            return "attribute list does not start at its head";
        names.clear();
        for (GList *a = node->attributes; a; a = a->next) {
            auto *attr = static_cast<const tagtree_attribute *>(a->data);
            if (!attr || !attr->name || !attr->value)
                return "incomplete attribute record";
            if (!names.insert(attr->name).second)
                return std::string("two attributes named ") + attr->name;
            if (a->next && a->next->prev != a)
                return "attribute list prev link broken";
        }
        if (node->children && node->children->prev)
            return "children list does not start at its head";
        for (GList *c = node->children; c; c = c->next) {
            auto *child = static_cast<const tagtree_node *>(c->data);
            const char *name = child->name ? child->name : "?";
            if (c->next && c->next->prev != c)
                return "children list prev link broken";
            if (child->parent != node)
                return std::string("child ") + name + " has wrong parent";
            if (child->depth != node->depth + 1)
                return std::string("child ") + name + " has depth " + std::to_string(child->depth) +
                       " under depth " + std::to_string(node->depth);
            stack.push_back(child);
        }
    }
    return {};
}
