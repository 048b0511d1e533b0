/* The commands that read: fmt, find, get and check. */
#include <stdio.h>
#include <string.h>

#include <expat.h>

#include "splice.h"

/* A document for find and get. Read namespace-aware, an attribute name
 * given as prefix:local resolves on each element through the declarations
 * in effect there, which only the bytes hold: the document is mapped then. */
typedef struct {
    tagtree_node *root;
    char *text;
    doc_map map;
    doc_lookup lookup;
    gboolean mapped;
} read_document;

static gboolean is_prefixed(const char *name)
{
    return name != NULL && strchr(name, ':') != NULL &&
           strchr(name, TAGTREE_NAMESPACE_SEPARATOR) == NULL;
}

static gboolean open_document(read_document *d, const char *path, const GPtrArray *tests,
                              const char *attr_name, const tool_options *options, log_watch *watch)
{
    gboolean prefixed = is_prefixed(attr_name);
    gsize length = 0;
    guint i;

    for (i = 0; i < tests->len; i++)
        prefixed = prefixed || is_prefixed(((attr_test *)g_ptr_array_index(tests, i))->name);
    memset(d, 0, sizeof *d);
    prefixed = prefixed && !options->no_ns;
    d->root = tool_load_document(path, options, watch, prefixed ? &d->text : NULL, &length);
    if (d->text != NULL) {
        d->mapped = map_document(&d->map, d->text, length, FALSE);
        d->lookup.map = &d->map;
        d->lookup.index = number_elements(d->root);
    }
    return d->root != NULL;
}

static tool_name_resolver resolver_of(const read_document *d)
{
    return d->mapped ? resolve_prefixed_name : NULL;
}

static void close_document(read_document *d)
{
    if (d->text != NULL) {
        clear_doc_map(&d->map);
        g_hash_table_destroy(d->lookup.index);
        g_free(d->text);
    }
    tagtree_free_tree(d->root);
}

int tool_run_fmt(char **operands, int count, const tool_options *options, log_watch *watch)
{
    tagtree_node *root =
        tool_load_document(count > 0 ? operands[0] : "-", options, watch, NULL, NULL);
    char *xml;
    size_t length;

    if (root == NULL)
        return EXIT_TROUBLE;
    xml = options->escape_newlines ? tagtree_get_xml_escape_newline(root) : tagtree_get_xml(root);
    tagtree_free_tree(root);
    if (xml == NULL) /* the serializer has logged why */
        return EXIT_TROUBLE;
    length = strlen(xml);
    fwrite(xml, 1, length, stdout);
    if (length == 0 || xml[length - 1] != '\n') /* a root without children has no final one */
        putchar('\n');
    g_free(xml);
    return tool_finish_output();
}

int tool_run_find(char **operands, int count, const tool_options *options, log_watch *watch)
{
    GPtrArray *tests = g_ptr_array_new_with_free_func(tool_free_test);
    read_document d;
    GList *matches = NULL;
    int i, status = EXIT_TROUBLE;

    memset(&d, 0, sizeof d);
    for (i = 2; i < count; i++) {
        attr_test *test = tool_parse_test(operands[i]);

        if (test == NULL)
            goto out;
        g_ptr_array_add(tests, test);
    }
    if (!tool_target_ok(operands[1]) ||
        !open_document(&d, operands[0], tests, NULL, options, watch))
        goto out;
    matches = tool_select(d.root, operands[1], tests, resolver_of(&d), &d.lookup);
    tool_print_matches(matches);
    status = tool_finish_output();
    if (status == EXIT_DONE && matches == NULL)
        status = EXIT_NO_MATCH;
out:
    g_list_free(matches);
    close_document(&d);
    g_ptr_array_free(tests, TRUE);
    return status;
}

/* get prints one line per element: the attribute's value, or the text
 * (empty when it has none). */
int tool_run_get(char **operands, int count, const tool_options *options, log_watch *watch)
{
    const char *attr_name = count > 2 ? operands[2] : NULL;
    read_document d;
    GList *matches, *cell;
    gboolean printed = FALSE;
    int status;

    if (!tool_target_ok(operands[1]))
        return EXIT_TROUBLE;
    if (!open_document(&d, operands[0], options->tests, attr_name, options, watch)) {
        close_document(&d);
        return EXIT_TROUBLE;
    }
    matches = tool_select(d.root, operands[1], options->tests, resolver_of(&d), &d.lookup);
    if (matches != NULL && !options->all) {
        g_list_free(matches->next);
        matches->next = NULL;
    }
    for (cell = matches; cell != NULL; cell = cell->next) {
        tagtree_node *node = cell->data;
        const char *value = attr_name != NULL
                                ? tool_attribute_value(node, attr_name, resolver_of(&d), &d.lookup)
                            : node->text != NULL ? node->text
                                                 : "";

        if (value == NULL) {
            char *path = tool_node_path(node);

            fprintf(stderr, "tagtree: %s: %s has no attribute %s\n", tool_input_label(operands[0]),
                    path, attr_name);
            g_free(path);
            continue;
        }
        printf("%s\n", value);
        printed = TRUE;
    }
    if (matches == NULL)
        fprintf(stderr, "tagtree: %s: no element %s\n", tool_input_label(operands[0]), operands[1]);
    g_list_free(matches);
    close_document(&d);
    status = tool_finish_output();
    return status != EXIT_DONE ? status : printed ? EXIT_DONE : EXIT_NO_MATCH;
}

/* Whether one input is well-formed, straight through expat: the whole
 * input (a NUL byte is expat's to judge here), namespace-aware or not. */
static gboolean check_one(const char *path, gboolean no_ns)
{
    gsize length = 0;
    char *text = tool_read_bytes(path, &length);
    XML_Parser parser;
    gboolean ok;

    if (text == NULL)
        return FALSE;
    parser = no_ns ? XML_ParserCreate(NULL) : XML_ParserCreateNS(NULL, TAGTREE_NAMESPACE_SEPARATOR);
    ok = length <= (gsize)G_MAXINT && XML_Parse(parser, text, (int)length, 1) == XML_STATUS_OK;
    if (ok)
        printf("%s: well-formed\n", tool_input_label(path));
    else
        fprintf(stderr, "tagtree: %s:%lu:%lu: %s\n", tool_input_label(path),
                (unsigned long)XML_GetCurrentLineNumber(parser),
                (unsigned long)XML_GetCurrentColumnNumber(parser),
                length > (gsize)G_MAXINT ? "too large" : XML_ErrorString(XML_GetErrorCode(parser)));
    XML_ParserFree(parser);
    g_free(text);
    return ok;
}

int tool_run_check(char **operands, int count, const tool_options *options, log_watch *watch)
{
    int i, status = EXIT_DONE, output;

    (void)watch;
    for (i = 0; i < count; i++)
        if (!check_one(operands[i], options->no_ns))
            status = EXIT_TROUBLE;
    output = tool_finish_output();
    return status != EXIT_DONE ? status : output;
}
