// SPDX-License-Identifier: MIT
// Finding elements by name, and by the value or absence of one attribute.
#include <cstdint>
#include <cstring>
#include <iterator>

#include "tree/tree_private.h"

namespace {

// Whether names equal the wanted one, remembered by the name's address:
// the elements of a parsed document share their name strings, and no
// string changes while a search runs.
class name_verdicts {
public:
    explicit name_verdicts(const char *wanted) noexcept : wanted_(wanted) {}

    bool equal(const char *name) noexcept
    {
        verdict &v =
            verdicts_[(reinterpret_cast<std::uintptr_t>(name) >> 2) % std::size(verdicts_)];
        if (v.name != name)
            v = {name, std::strcmp(name, wanted_) == 0};
        return v.equal;
    }

private:
    struct verdict {
        const char *name;
        bool equal;
    };
    const char *wanted_;
    verdict verdicts_[16] = {};
};

// The internal context of a search: the wanted name and attribute test,
// and the matches collected so far in depth-walk order.
struct name_search {
    name_search(const char *wanted, const char *attribute, const char *value) noexcept
        : attr_name(attribute), attr_value(value), names(wanted),
          attr_names(attribute ? attribute : "")
    {
    }

    const char *attr_name;   // null: the name alone decides
    const char *attr_value;  // null with attr_name: the attribute must be absent
    name_verdicts names;
    name_verdicts attr_names;
    tagtree::list_builder matches;

    // The value of the node's attribute attr_name, as tagtree_get_attribute_value gives it.
    const char *attribute_value(const tagtree_node *node) noexcept
    {
        for (GList *cell = node->attributes; cell; cell = cell->next) {
            auto *attr = static_cast<const tagtree_attribute *>(cell->data);
            if (attr_names.equal(attr->name))
                return attr->value;
        }
        return nullptr;
    }

    bool matches_node(tagtree_node *node) noexcept
    {
        if (!node->name || !names.equal(node->name))
            return false;
        if (!attr_name)
            return true;
        const char *value = attribute_value(node);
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
tagtree_node *find_first(tagtree_node *node, name_search &&search) noexcept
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
    name_search search(name, nullptr, nullptr);
    return find_all(node, search);
}

tagtree_node *tagtree_find_tag(tagtree_node *node, const char *name) noexcept
{
    if (!node || !name)
        return nullptr;
    return find_first(node, name_search(name, nullptr, nullptr));
}

GList *tagtree_find_tags_with_attribute(tagtree_node *node, const char *name, const char *attr_name,
                                        const char *attr_value) noexcept
{
    if (!node || !name || !attr_name)
        return nullptr;
    name_search search(name, attr_name, attr_value);
    return find_all(node, search);
}

tagtree_node *tagtree_find_tag_with_attribute(tagtree_node *node, const char *name,
                                              const char *attr_name,
                                              const char *attr_value) noexcept
{
    if (!node || !name || !attr_name)
        return nullptr;
    return find_first(node, name_search(name, attr_name, attr_value));
}

}  // extern "C"
