// Attribute lists: lookup, add or replace (moving to the end), removal.
#include <cstring>

#include "tree/tree_private.h"

namespace tagtree {

void release_attribute(tagtree_attribute *attr) noexcept
{
    g_free(attr->name);
    g_free(attr->value);
    g_slice_free(tagtree_attribute, attr);
}

}  // namespace tagtree

extern "C" {

tagtree_attribute *tagtree_get_attribute(tagtree_node *node, const char *name) noexcept
{
    if (!node || !name)
        return nullptr;
    for (GList *cell = node->attributes; cell; cell = cell->next) {
        auto *attr = static_cast<tagtree_attribute *>(cell->data);
        if (std::strcmp(attr->name, name) == 0)
            return attr;
    }
    return nullptr;
}

const char *tagtree_get_attribute_value(tagtree_node *node, const char *name) noexcept
{
    tagtree_attribute *attr = tagtree_get_attribute(node, name);
    return attr ? attr->value : nullptr;
}

void tagtree_remove_attribute(tagtree_node *node, const char *name) noexcept
{
    if (!node || !name)
        return;
    // name may be the string of a record being removed, so every record is
    // unlinked in one pass and only released once name is no longer read.
    std::vector<tagtree_attribute *> removed;
    GList *cell = node->attributes;
    while (cell) {
        GList *next = cell->next;
        auto *attr = static_cast<tagtree_attribute *>(cell->data);
        if (std::strcmp(attr->name, name) == 0) {
            node->attributes = g_list_delete_link(node->attributes, cell);
            bool seen = false;
            for (auto *r : removed)
                seen = seen || r == attr;
            if (!seen)
                removed.push_back(attr);
        }
        cell = next;
    }
    for (auto *attr : removed)
        tagtree::release_attribute(attr);
}

void tagtree_add_attribute(tagtree_node *node, const char *name, const char *value) noexcept
{
    if (!node || !name || !value)
        return;
    tagtree_attribute *attr = tagtree::new_attribute(g_strdup(name), g_strdup(value));
    tagtree_remove_attribute(node, attr->name);
    node->attributes = g_list_append(node->attributes, attr);
}

}  // extern "C"
