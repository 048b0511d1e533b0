// SPDX-License-Identifier: MIT
// Reads memory the library has released or replaced, as a faulty caller
// would, to prove that AddressSanitizer and valgrind report it:
//   misuse_probe MISTAKE     (misuse_probe --list names them)
// Under valgrind it exits 0 when memcheck counted an error; under
// AddressSanitizer the report ends it. Built without either, it says
// "skipped:" and does nothing.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tagtree.h"
#include "tree/arena.h"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define RUNNING_ON_VALGRIND 0
#define VALGRIND_COUNT_ERRORS 0
#endif

namespace {

constexpr const char *kDocument =
    "<r xmlns='u' a='first value'>the text of r<c>the text of c</c><d/></r>";

tagtree_node *first_child(tagtree_node *node)
{
    return static_cast<tagtree_node *>(node->children->data);
}

// Each mistake returns the address it reads after the library let go of it.
const volatile char *released_document(tagtree_node *root)
{
    const char *name = root->name;
    tagtree_free_tree(root);
    return name;
}

const volatile char *edited_document(tagtree_node *root)
{
    tagtree_node *c = first_child(root);
    tagtree_set_text(root, "edited");
    tagtree_free_tree(root);
    return reinterpret_cast<const char *>(&c->depth);
}

const volatile char *removed_node(tagtree_node *root)
{
    tagtree_node *c = first_child(root);
    tagtree_remove_node(c);
    return reinterpret_cast<const char *>(&c->parent);
}

const volatile char *removed_node_cell(tagtree_node *root)
{
    GList *cell = root->children;
    tagtree_remove_node(first_child(root));
    return reinterpret_cast<const char *>(&cell->data);
}

const volatile char *replaced_text(tagtree_node *root)
{
    const char *text = root->text;
    tagtree_set_text(root, "new text");
    return text;
}

const volatile char *replaced_name(tagtree_node *root)
{
    const char *name = first_child(root)->name;
    tagtree_set_name(first_child(root), "new name");
    return name;
}

const volatile char *replaced_attribute(tagtree_node *root)
{
    const char *value = tagtree_get_attribute_value(root, "a");
    tagtree_add_attribute(root, "a", "second value");
    return value;
}

struct Mistake {
    const char *name;
    const volatile char *(*commit)(tagtree_node *root);
};

// The list of cases, which tests/CMakeLists.txt reads too: one entry a line.
const Mistake mistakes[] = {
    {"released_document", released_document},
    {"edited_document", edited_document},
    {"removed_node", removed_node},
    {"removed_node_cell", removed_node_cell},
    {"replaced_text", replaced_text},
    {"replaced_name", replaced_name},
    {"replaced_attribute", replaced_attribute},
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--list") {
        for (const Mistake &mistake : mistakes)
            std::puts(mistake.name);
        return 0;
    }
    if (!TAGTREE_ASAN && !RUNNING_ON_VALGRIND) {
        std::puts("skipped: built without AddressSanitizer and not under valgrind");
        return 0;
    }
    for (const Mistake &mistake : mistakes) {
        if (argc != 2 || std::string_view(argv[1]) != mistake.name)
            continue;
        tagtree_node *root = tagtree_parse_string(kDocument);
        const volatile char *released = mistake.commit(root);
        unsigned before = VALGRIND_COUNT_ERRORS;
        char byte = *released;
        if (RUNNING_ON_VALGRIND && VALGRIND_COUNT_ERRORS > before) {
            std::printf("reported: %s\n", mistake.name);
            return 0;
        }
        std::printf("not reported: %s (read %d)\n", mistake.name, byte);
        return 1;
    }
    std::fprintf(stderr, "usage: misuse_probe MISTAKE\n");
    return 2;
}
