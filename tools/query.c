/* SPDX-License-Identifier: MIT */
/* The commands that read: find and get. The library's tree selects the
 * elements; their values come from the document's bytes, as XML defines
 * them, unless --stored asks for the text the library stores. */
#include <stdio.h>
#include <string.h>

#include "commands.h"
#include "input.h"
#include "path_printer.h"
#include "positions.h"
#include "several_files.h"

/* A document for find and get: its bytes, its tree and, read
 * namespace-aware, its declarations. */
typedef struct {
    tool_input input;
    tagtree_node *root;
    ns_table *ns;
    /* Points at the root, the declarations and the bytes above, so it is good only until
       close_document. */
    name_scope scope;
} read_document;

/* On failure d may be partly filled, for example with input but no tree. Both callers therefore
   pass it to close_document whatever the result. */
static gboolean open_document(read_document *d, const char *path, const tool_options *options,
                              log_watch *watch)
{
    memset(d, 0, sizeof *d);
    if (!tool_read_input(path, &d->input))
        return FALSE;
    d->root = tool_parse_input(&d->input, options->no_ns, watch);
    if (d->root == NULL)
        return FALSE;
    /* Without namespaces the table stays null, and scope.ns with it. */
    if (!options->no_ns)
        d->ns = ns_table_build(d->input.bytes, d->input.length);
    d->scope.root = d->root;
    d->scope.ns = d->ns;
    d->scope.indexed = TRUE;
    d->scope.no_ns = options->no_ns;
    d->scope.text = d->input.bytes;
    d->scope.length = d->input.length;
    return TRUE;
}

static void close_document(read_document *d)
{
    /* Matches point at nodes of this tree, so they must not be followed after this call. */
    ns_table_free(d->ns);
    tagtree_free_tree(d->root);
    tool_clear_input(&d->input);
}

/* The values of the matches: the character data directly inside each, or
 * with --stored the library's text; null after saying that the document's
 * bytes cannot be read for them. */
static char **values_of(read_document *d, const GArray *matches, const tool_options *options)
{
    /* The extra null slot ends the list for g_strfreev in tool_run_get. */
    char **values = g_new0(char *, matches->len + 1);
    GArray *records;
    guint i;

    if (options->stored) {
        for (i = 0; i < matches->len; i++) {
            const char *text = g_array_index(matches, selected, i).node->text;

            /* A missing text becomes an empty string, because tool_run_get hands each entry
               straight to fputs. */
            values[i] = g_strdup(text != NULL ? text : "");
        }
        return values;
    }
    /* Records and matches are paired by position below, which needs the matches in document order. */
    records = tool_new_records(matches);
    if (!tool_locate(d->input.bytes, d->input.length, options->no_ns, records, TRUE, NULL)) {
        fprintf(stderr, "tagtree: %s: the values cannot be read from the document's bytes\n",
                d->input.label);
        tool_free_records(records);
        /* No value has been filled in yet, so freeing the array is enough. */
        g_free(values);
        return NULL;
    }
    for (i = 0; i < matches->len; i++) {
        element_record *record = &g_array_index(records, element_record, i);

        /* The string's buffer passes to values. The pointer in the record is cleared so that
           tool_free_records does not free the string a second time. */
        values[i] = record->value != NULL ? g_string_free(record->value, FALSE) : g_strdup("");
        record->value = NULL;
    }
    tool_free_records(records);
    return values;
}

/* True for an empty string too. */
static gboolean all_space(const char *s)
{
    for (; *s != '\0'; s++)
        if (!g_ascii_isspace(*s))
            return FALSE;
    return TRUE;
}

/* Operand 0 is the file, operand 1 the address, and the rest are further tests. Failures on the
   way leave status at EXIT_TROUBLE and go through the shared cleanup. */
int tool_run_find(char **operands, int count, const tool_options *options, log_watch *watch)
{
    GPtrArray *tests = g_ptr_array_new_with_free_func(tool_free_test);
    element_address *address = NULL;
    read_document d;
    GArray *matches = NULL;
    char **values = NULL;
    int i, status = EXIT_TROUBLE;
    guint k;

    /* Cleared here as well as in open_document, because a bad test or address jumps to the cleanup
       before the document is opened. */
    memset(&d, 0, sizeof d);
    /* The tests array frees its elements, so the tests from the options are copied into it;
       sharing them would leave options->tests with freed pointers. */
    for (k = 0; k < options->tests->len; k++) {
        const attr_test *test = g_ptr_array_index(options->tests, k);
        attr_test *copy = g_new0(attr_test, 1);

        copy->kind = test->kind;
        copy->name = g_strdup(test->name);
        copy->value = g_strdup(test->value);
        g_ptr_array_add(tests, copy);
    }
    for (i = 2; i < count; i++) {
        attr_test *test = tool_parse_test(operands[i]);

        if (test == NULL)
            goto out;
        g_ptr_array_add(tests, test);
    }
    if ((address = tool_parse_address(operands[1], options->no_ns)) == NULL ||
        !open_document(&d, operands[0], options, watch))
        goto out;
    matches = tool_select(&d.scope, address, tests);
    /* A count needs no values, so the second pass over the bytes is spared. */
    if (options->count) {
        tool_print_file_prefix();
        printf("%u\n", matches->len);
    } else {
        if (!options->stored && (values = values_of(&d, matches, options)) == NULL)
            goto out;
        /* With --stored, values is still null here and this loop changes nothing. */
        for (k = 0; k < matches->len; k++) {
            const selected *match = &g_array_index(matches, selected, k);

            /* The white space between child elements is layout, not shown. */
            if (values != NULL &&
                (values[k][0] == '\0' || (match->node->children != NULL && all_space(values[k])))) {
                /* An element with children and the value "\n  " ends up null, while a childless
                   element with the same value keeps it. */
                g_free(values[k]);
                values[k] = NULL;
            }
        }
        if (options->stored) {
            /* Unlike values_of, this leaves null for an element without stored text, since
               g_strdup of null is null. */
            values = g_new0(char *, matches->len + 1);
            for (k = 0; k < matches->len; k++)
                values[k] = g_strdup(g_array_index(matches, selected, k).node->text);
        }
        tool_print_matches(&d.scope, matches, values, options->nul);
    }
    status = tool_finish_output();
    /* An empty result changes the status only when the output itself succeeded. An address that
       names a file counts as trouble rather than as no match. */
    if (status == EXIT_DONE && matches->len == 0)
        status = options->element == NULL && tool_element_is_a_file(operands[1], operands[0])
                     ? EXIT_TROUBLE
                     : EXIT_NO_MATCH;
out:
    /* Entries can be null in the middle of the list, where g_strfreev would stop, so they are
       freed by count. */
    if (values != NULL)
        for (k = 0; matches != NULL && k < matches->len; k++)
            g_free(values[k]);
    g_free(values);
    if (matches != NULL)
        g_array_free(matches, TRUE);
    tool_free_address(address);
    close_document(&d);
    g_ptr_array_free(tests, TRUE);
    return status;
}

/* get prints each value on a line of its own (or ended by NUL with -0):
 * the attribute's, or the element's. */
int tool_run_get(char **operands, int count, const tool_options *options, log_watch *watch)
{
    const char *attr_name = count > 2 ? operands[2] : NULL;
    element_address *address = tool_parse_address(operands[1], options->no_ns);
    read_document d;
    GArray *matches;
    char **values = NULL;
    gboolean printed = FALSE, unreadable, meant_files;
    int status;
    guint i;

    if (address == NULL)
        return EXIT_TROUBLE;
    if (!open_document(&d, operands[0], options, watch)) {
        close_document(&d);
        tool_free_address(address);
        return EXIT_TROUBLE;
    }
    matches = tool_select(&d.scope, address, options->tests);
    /* Cut before the values are read, so that they are fetched for the first match alone. */
    if (matches->len > 1 && !options->all)
        g_array_set_size(matches, 1);
    /* Values are read only when no attribute is asked for. If that fails, the matches are emptied
       so that the loop prints nothing, and unreadable keeps this from being reported as a missing
       element. */
    unreadable = attr_name == NULL && (values = values_of(&d, matches, options)) == NULL;
    if (unreadable)
        g_array_set_size(matches, 0);
    for (i = 0; i < matches->len; i++) {
        const selected *match = &g_array_index(matches, selected, i);
        const char *value;

        /* An element always has a value; an attribute may be missing. */
        if (attr_name == NULL) {
            value = values[i];
        } else {
            /* A match without the attribute is reported and passed over; the others still print.
               With three matches of which one has it, printed is set and the status is not
               EXIT_NO_MATCH. */
            value = tool_attribute_value(&d.scope, match, attr_name);
            if (value == NULL) {
                char *path = tool_node_path(&d.scope, match->node);

                fprintf(stderr, "tagtree: %s: %s has no attribute %s\n", d.input.label, path,
                        attr_name);
                g_free(path);
                continue;
            }
        }
        tool_print_file_prefix();
        fputs(value, stdout);
        putchar(options->nul ? '\0' : '\n');
        printed = TRUE;
    }
    meant_files = matches->len == 0 && !unreadable && options->element == NULL &&
                  tool_element_is_a_file(operands[1], operands[0]);
    if (matches->len == 0 && !unreadable && !meant_files) {
        char *tests = tool_tests_phrase(options->tests);

        fprintf(stderr, "tagtree: %s: no element %s%s\n", d.input.label, operands[1], tests);
        g_free(tests);
    }
    /* Here every entry up to the closing null is set, so g_strfreev reaches them all. */
    if (values != NULL)
        g_strfreev(values);
    g_array_free(matches, TRUE);
    close_document(&d);
    tool_free_address(address);
    status = tool_finish_output();
    /* These two cases override whatever the output returned. */
    if (unreadable || meant_files)
        status = EXIT_TROUBLE;
    else if (status == EXIT_DONE && !printed)
        status = EXIT_NO_MATCH;
    return status;
}
