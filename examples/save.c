/* SPDX-License-Identifier: MIT */
/* Build a tree by hand and save it durably: the file ends up holding
 * either its old contents or the whole new document.
 *
 *   save FILE
 */
#include <stdio.h>

#include <tagtree.h>

static tagtree_node *add_element(tagtree_node *parent, const char *name, const char *text)
{
    tagtree_node *node = tagtree_create_node();

    tagtree_set_name(node, name); /* strings are always copied */
    tagtree_set_text(node, text);
    tagtree_add_child(parent, node); /* the parent's tree now owns it */
    return node;
}

int main(int argc, char **argv)
{
    tagtree_node *root, *net, *reread;

    if (argc != 2) {
        fprintf(stderr, "usage: save FILE\n");
        return 2;
    }

    root = tagtree_create_node();
    tagtree_set_name(root, "config");
    add_element(root, "hostname", "edge-2");
    net = add_element(root, "net", NULL);
    tagtree_add_attribute(net, "name", "lan");
    add_element(net, "iface", "eth0");

    /* Saving reports a failure only through the log (a warning). */
    tagtree_save_file(root, argv[1]);
    tagtree_free_tree(root);

    reread = tagtree_load_file(argv[1]);
    if (reread == NULL) {
        fprintf(stderr, "save: %s was not written\n", argv[1]);
        return 1;
    }
    printf("saved %s: <%s> with %u children\n", argv[1], reread->name,
           g_list_length(reread->children));
    tagtree_free_tree(reread);
    return 0;
}
