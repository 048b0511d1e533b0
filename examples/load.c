/* SPDX-License-Identifier: MIT */
/* Load a document and walk it: prints every element with its depth and
 * text, then releases the tree.
 *
 *   load [FILE]   (FILE defaults to sample.xml)
 */
#include <stdio.h>

#include <tagtree.h>

static void print_element(tagtree_node *node, gpointer user_data)
{
    int *count = user_data;

    ++*count;
    printf("%*s%s", 2 * node->depth, "", node->name);
    if (node->namespace_uri != NULL)
        printf(" {%s}", node->namespace_uri);
    if (node->text != NULL)
        printf(": %s", node->text);
    putchar('\n');
}

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "sample.xml";
    tagtree_node *root;
    int count = 0;

    /* Failures come only through the GLib log: a missing file logs at debug
     * level and gives null, bad XML logs a warning and gives a partial tree. */
    root = tagtree_load_file(path);
    if (root == NULL) {
        fprintf(stderr, "load: cannot read %s\n", path);
        return 1;
    }
    tagtree_iterate_depth(root, print_element, &count);
    printf("%d elements\n", count);
    tagtree_free_tree(root);
    return 0;
}
