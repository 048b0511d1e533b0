/* SPDX-License-Identifier: MIT */
/* Find elements and edit them: turns on every network that is not
 * enabled, renames an interface, and prints the result as XML.
 *
 *   find_edit [FILE]   (FILE defaults to sample.xml)
 */
#include <stdio.h>

#include <tagtree.h>

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "sample.xml";
    tagtree_node *root, *lab, *iface;
    GList *disabled, *cell;
    char *xml;

    root = tagtree_load_file(path);
    if (root == NULL) {
        fprintf(stderr, "find_edit: cannot read %s\n", path);
        return 1;
    }

    /* A null value asks for the elements that lack the attribute. The list
     * is ours to free; the nodes stay in the tree. */
    disabled = tagtree_find_tags_with_attribute(root, "net", "enabled", NULL);
    for (cell = disabled; cell != NULL; cell = cell->next) {
        tagtree_node *net = cell->data;

        printf("enabling %s\n", tagtree_get_attribute_value(net, "name"));
        tagtree_add_attribute(net, "enabled", "yes");
    }
    g_list_free(disabled);

    lab = tagtree_find_tag_with_attribute(root, "net", "name", "lab");
    iface = tagtree_find_tag(lab, "iface");
    if (iface != NULL)
        tagtree_set_text(iface, "eth3");

    xml = tagtree_get_xml(root); /* ours: release with g_free */
    fputs(xml, stdout);
    g_free(xml);
    tagtree_free_tree(root);
    return 0;
}
