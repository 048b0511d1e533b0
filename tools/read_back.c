/* SPDX-License-Identifier: MIT */
/* The read-back of an edit: the edited document read again through the
 * library and compared with the tree the edits should give, and the report
 * of what would read otherwise, placed on the line of the file read. */
#include <stdio.h>
#include <string.h>

#include "edit_private.h"
#include "feed.h"

gboolean tool_reads_namespace_aware(const char *text, gsize length)
{
    XML_Parser parser = tool_parser_create(FALSE);
    gboolean ok = tool_feed(parser, text, length);

    XML_ParserFree(parser);
    return ok;
}

/* Which attribute of node reads back otherwise than expected (names and
 * values, one after the other, or null when not kept). */
static void say_attribute(const GPtrArray *expected, tagtree_node *node)
{
    GList *cell;
    guint i;

    for (i = 0; expected != NULL && i < expected->len; i += 2) {
        const char *name = g_ptr_array_index(expected, i);
        const char *want = g_ptr_array_index(expected, i + 1);
        const char *got = tagtree_get_attribute_value(node, name);

        if (got == NULL) {
            fprintf(stderr, ": its attribute %s would be missing", name);
            return;
        }
        if (strcmp(got, want) != 0) {
            fprintf(stderr,
                    ": its attribute %s would read \"%s\", not \"%s\" (the document type may "
                    "declare how it is read)",
                    name, got, want);
            return;
        }
    }
    for (cell = node->attributes; expected != NULL && cell != NULL; cell = cell->next) {
        const tagtree_attribute *attribute = cell->data;
        gboolean wanted = FALSE;

        for (i = 0; i < expected->len && !wanted; i += 2)
            wanted = strcmp(g_ptr_array_index(expected, i), attribute->name) == 0;
        if (!wanted) {
            fprintf(stderr,
                    ": its attribute %s would still read, as \"%s\" (a default the document "
                    "type declares)",
                    attribute->name, attribute->value);
            return;
        }
    }
    fputs(": its attributes would differ", stderr);
}

/* The line in the file read of the element numbered index in the edited
 * text: where its start tag stands there, mapped back through the changed
 * regions (an element the edits made maps to where they made it). */
static unsigned long line_in_original(const edit_session *s, const char *text, gsize length,
                                      guint index)
{
    GArray *records;
    element_record record;
    tool_input again = {0};
    const char *bytes = s->original.bytes;
    gsize size = s->original.length;
    gssize offset = 0;
    gsize at, old_at, byte;
    unsigned long line = 1;
    guint i;

    /* A rewritten text has no regions to map through, and a standard
     * input let go cannot be read again. */
    if (s->rewrite != NULL || (s->original_released && strcmp(s->path, "-") == 0))
        return 0;
    records = g_array_new(FALSE, TRUE, sizeof(element_record));
    memset(&record, 0, sizeof record);
    record.index = index;
    g_array_append_val(records, record);
    tool_locate(text, length, s->options->no_ns, records, FALSE, NULL);
    at = g_array_index(records, element_record, 0).span.start;
    tool_free_records(records);
    for (i = 0; i < s->changes->len; i++) {
        const changed_region *change = &g_array_index(s->changes, changed_region, i);

        if (at < change->new_at)
            break;
        if (at < change->new_at + change->new_length) {
            offset = (gssize)change->new_at - (gssize)change->old_at;
            break;
        }
        offset = (gssize)(change->new_at + change->new_length) -
                 (gssize)(change->old_at + change->old_length);
    }
    old_at = (gsize)((gssize)at - offset);
    if (s->original_released) {
        if (!tool_read_bytes(s->path, &again))
            return 0;
        bytes = again.bytes;
        size = again.length;
    }
    for (byte = 0; byte < old_at && byte < size; byte++)
        line += bytes[byte] == '\n';
    if (s->original_released)
        tool_clear_input(&again);
    return line;
}

gboolean edit_reads_back(edit_session *s, const char *text, gsize length, const tree_print *print)
{
    tagtree_node *root;
    guint first, parts;
    tagtree_node *node;
    gboolean same;

    s->watch->quiet = TRUE;
    root = tool_parse(text, s->options->no_ns, s->watch);
    s->watch->quiet = FALSE;
    if (root == NULL) {
        XML_Parser parser = tool_parser_create(s->options->no_ns);

        edit_say_where(s);
        if (!tool_feed(parser, text, length))
            fprintf(stderr,
                    "the edited document would not be well-formed (%s at line %lu, column %lu "
                    "of the result); %s\n",
                    XML_ErrorString(XML_GetErrorCode(parser)),
                    (unsigned long)XML_GetCurrentLineNumber(parser),
                    (unsigned long)XML_GetCurrentColumnNumber(parser), edit_left_as_it_was(s));
        else
            fprintf(stderr, "the edited document would not be read whole; %s\n",
                    edit_left_as_it_was(s));
        XML_ParserFree(parser);
        return FALSE;
    }
    same = tree_print_matches(print, root, &first, &parts, &node);
    if (!same) {
        name_scope scope = {root, NULL, FALSE, s->options->no_ns, NULL, 0};
        char *path = node != NULL ? tool_node_path(&scope, node) : g_strdup("the document");

        edit_say_where_at(s, node != NULL ? line_in_original(s, text, length, first) : 0);
        fprintf(stderr, "the edited document would not read back as the edit asks: %s", path);
        if (parts & DIFFERS_NAME)
            fputs(": its name would differ", stderr);
        if (parts & DIFFERS_TEXT)
            fprintf(stderr, ": its text would read \"%s\"", node->text != NULL ? node->text : "");
        if (parts & DIFFERS_ATTRIBUTES)
            say_attribute(tree_print_attributes(print, first), node);
        if (parts & DIFFERS_CHILDREN)
            fputs(": its child elements would differ", stderr);
        fprintf(stderr, "; %s\n", edit_left_as_it_was(s));
        g_free(path);
    }
    tagtree_free_tree(root);
    if (same && s->options->no_ns && s->original_reads_ns &&
        !tool_reads_namespace_aware(text, length)) {
        edit_say_where(s);
        fprintf(stderr, "the edited document would no longer read namespace-aware; %s\n",
                edit_left_as_it_was(s));
        return FALSE;
    }
    return same;
}
