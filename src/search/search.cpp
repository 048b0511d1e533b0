// Finding elements by name, and by the value or absence of one attribute.
#include <cstring>

#include "tree/tree_private.h"

namespace {

// The internal context of a search: the wanted name and attribute test,
// and the matches collected so far in depth-walk order.
struct name_search {
    const char *name;
    const char *attr_name;   // null: the name alone decides
    const char *attr_value;  // null with attr_name: the attribute must be absent
    tagtree::list_builder matches;

    bool matches_node(tagtree_node *node) const noexcept
    {
        if (!node->name || std::strcmp(node->name, name) != 0)
            return false;
        if (!attr_name)
            return true;
        const char *value = tagtree_get_attribute_value(node, attr_name);
        if (!attr_value)
            return value == nullptr;
        return value && std::strcmp(value, attr_value) == 0;
    }
};

GList *find_all(tagtree_node *node, name_search &search) noexcept
{
    tagtree::walk_preorder(node, [&](tagtree_node *n) {
        if (search.matches_node(n))
            search.matches.append(n);
        return true;
    });
    return search.matches.head;
}

// The first match of the same walk; stops there instead of listing all.
tagtree_node *find_first(tagtree_node *node, const name_search &search) noexcept
{
    tagtree_node *found = nullptr;
    tagtree::walk_preorder(node, [&](tagtree_node *n) {
        if (search.matches_node(n))
            found = n;
        return found == nullptr;
    });
    return found;
}

}  // namespace

extern "C" {

GList *tagtree_find_tags(tagtree_node *node, const char *name) noexcept
{
    if (!node || !name)
        return nullptr;
    name_search search{name, nullptr, nullptr, {}};
    return find_all(node, search);
}

tagtree_node *tagtree_find_tag(tagtree_node *node, const char *name) noexcept
{
    if (!node || !name)
        return nullptr;
    return find_first(node, name_search{name, nullptr, nullptr, {}});
}

GList *tagtree_find_tags_with_attribute(tagtree_node *node, const char *name, const char *attr_name,
                                        const char *attr_value) noexcept
{
    if (!node || !name || !attr_name)
        return nullptr;
    name_search search{name, attr_name, attr_value, {}};
    return find_all(node, search);
}

tagtree_node *tagtree_find_tag_with_attribute(tagtree_node *node, const char *name,
                                              const char *attr_name,
                                              const char *attr_value) noexcept
{
    if (!node || !name || !attr_name)
        return nullptr;
    return find_first(node, name_search{name, attr_name, attr_value, {}});
}

}  // extern "C"
