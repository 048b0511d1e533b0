// SPDX-License-Identifier: MIT
// Tree invariant check shared by the tests and the fuzzers.
#include "support/tree_invariants.h"

#include <string_view>
#include <utility>
#include <vector>

// Stops at the first fault, so seen and *count then cover only the nodes popped so far. A null
// root counts as a tree without faults.
std::string FindTreeFault(const tagtree_node *root, std::unordered_set<const tagtree_node *> &seen,
                          std::size_t *count)
{
    if (!root)
        return {};
    if (!root->parent && root->depth != 0)
        return "root without parent has depth " + std::to_string(root->depth);
    std::vector<const tagtree_node *> stack{root};
    // Holds views of the attributes' own strings, so nothing is copied; it is emptied for each
    // node because names need to differ only within one node.
    std::unordered_set<std::string_view> names;
    while (!stack.empty()) {
        const tagtree_node *node = stack.back();
        stack.pop_back();
        if (count)
            ++*count;
        // Besides a node held by two lists, this catches a cycle of children, which would
        // otherwise keep the loop running forever.
        if (!seen.insert(node).second)
            return "node reached twice";
        // Checked before the walk: in a ring the last link's next is the first and its prev
        // matches, so the link check below would pass round after round.
        if (node->attributes && node->attributes->prev)
            return "attribute list does not start at its head";
        names.clear();
        for (GList *a = node->attributes; a; a = a->next) {
            auto *attr = static_cast<const tagtree_attribute *>(a->data);
            if (!attr || !attr->name || !attr->value)
                return "incomplete attribute record";
            if (!names.insert(attr->name).second)
                return std::string("two attributes named ") + attr->name;
            // Also stops a list that loops back into its middle, since the link it returns to
            // already has another prev.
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
            // Compared with the stored depth of the parent: beneath a node of depth 3 a child must
            // say 4.
            if (child->depth != node->depth + 1)
                return std::string("child ") + name + " has depth " + std::to_string(child->depth) +
                       " under depth " + std::to_string(node->depth);
            stack.push_back(child);
        }
    }
    return {};
}

// Reads root without a null check, so it must be a node.
tagtree_node *CopyThroughApi(const tagtree_node *root)
{
    tagtree_node *top = nullptr;
    // Each node to copy with the copy of its parent; the children go on
    // the stack last first, so that they are added in order.
    std::vector<std::pair<const tagtree_node *, tagtree_node *>> stack{{root, nullptr}};
    std::vector<const tagtree_node *> children;
    while (!stack.empty()) {
        auto [node, parent] = stack.back();
        stack.pop_back();
        tagtree_node *copy = tagtree_create_node();
        tagtree_set_name(copy, node->name);
        tagtree_set_text(copy, node->text);
        tagtree_set_namespace(copy, node->namespace_uri);
        for (const GList *a = node->attributes; a; a = a->next) {
            auto *attr = static_cast<const tagtree_attribute *>(a->data);
            // Added in list order, which keeps that order as long as the names differ; a repeated
            // name would replace the earlier one.
            tagtree_add_attribute(copy, attr->name, attr->value);
        }
        // The copy is linked while it still has no children, so each call places a single node.
        // Only the entry for root has a null parent, and its copy becomes the result.
        if (parent)
            tagtree_add_child(parent, copy);
        else
            top = copy;
        children.clear();
        for (const GList *c = node->children; c; c = c->next)
            children.push_back(static_cast<const tagtree_node *>(c->data));
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            stack.emplace_back(*c, copy);
    }
    return top;
}
