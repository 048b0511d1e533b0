/* tagtree: format, search and edit XML files from the command line,
 * built on libtagtree's public interface alone. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <glib.h>

#include "tagtree.h"

#ifndef TAGTREE_TOOL_VERSION
#define TAGTREE_TOOL_VERSION "unknown"
#endif

/* Scripts rely on these numbers, which the usage text documents; keep the two in step. */
enum { EXIT_DONE = 0, EXIT_NO_MATCH = 1, EXIT_TROUBLE = 2 };

static const char usage_text[] =
    "Usage: tagtree COMMAND [OPTION...] ARGUMENT...\n"
    "Format, search and edit XML documents with libtagtree.\n"
    "\n"
    "Commands:\n"
    "  fmt [--no-ns] [--escape-newlines] [FILE|-]\n"
    "      print the document in the library's indented layout\n"
    "  find [--no-ns] FILE NAME [ATTR | ATTR=VALUE | ATTR!]\n"
    "      print the path and text of every element NAME; with ATTR only those\n"
    "      that have it, with ATTR=VALUE those where it equals VALUE, with\n"
    "      ATTR! those that lack it\n"
    "  get [--no-ns] FILE NAME ATTR\n"
    "      print ATTR of the first element NAME that has it\n"
    "  set [--no-ns] FILE NAME ATTR VALUE\n"
    "      set ATTR to VALUE on the first element NAME and save FILE\n"
    "  set-text [--no-ns] FILE NAME TEXT\n"
    "      replace the text of the first element NAME and save FILE\n"
    "\n"
    "Options:\n"
    "  --no-ns            read names as written, prefixes kept (default:\n"
    "                     namespace-aware, NAME is the local name)\n"
    "  --escape-newlines  write line feeds in attribute values as &#10; text\n"
    "  -h, --help         show this help and exit\n"
    "  --version          show the version and exit\n"
    "  --                 end of options\n"
    "\n"
    "FILE - reads standard input (fmt reads it when FILE is left out too);\n"
    "set and set-text need a real file, which they rewrite in the library's\n"
    "layout. find prints one line per match: the path from the root, where\n"
    "[k] counts same-named siblings from 1 and appears only when there are\n"
    "several, then a tab and the text with \\n, \\t, \\r and \\\\ escaped.\n"
    "\n"
    "Exit status: 0 done, 1 nothing matched, 2 usage error, unreadable file,\n"
    "XML that is not well-formed, or a failed save.\n";

/* What the library and GLib logged; a warning during a parse means the
 * returned tree is partial, a warning during a save that it failed. */
typedef struct {
    /* Counts up for the whole run and is not reset; callers compare it with a value noted before a
       library call. */
    unsigned warnings;
    gboolean show_debug;
} log_watch;

typedef struct {
    gboolean no_ns;
    gboolean escape_newlines;
} tool_options;

/* One row per command. The operand limits are inclusive and leave out the command name and the
   options, so run may index up to min_operands without checking. */
typedef struct {
    const char *name;
    int min_operands;
    int max_operands;
    gboolean takes_escape_newlines;
    int (*run)(char **operands, int count, const tool_options *options, log_watch *watch);
} tool_command;

/* Installed as GLib's default log handler by main. Besides printing, it is how the tool learns of
   failures: load_document and save_document look at the counter it raises. */
static void print_log_message(const gchar *domain, GLogLevelFlags level, const gchar *message,
                              gpointer user_data)
{
    log_watch *watch = user_data;
    size_t length = strlen(message);

    (void)domain;
    /* Errors, criticals and warnings are counted and printed. Info and debug messages are dropped
       unless G_MESSAGES_DEBUG is set; plain messages match neither test and are printed without
       being counted. */
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
        watch->warnings++;
    else if ((level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) && !watch->show_debug)
        return;
    while (length > 0 && message[length - 1] == '\n')  /* the file reader's end with one */
        length--;
    fprintf(stderr, "tagtree: %.*s\n", (int)length, message);
}

/* Declared apart from its body so that the attribute can make the compiler check arguments against
   the format. */
static int usage_error(const char *format, ...) G_GNUC_PRINTF(1, 2);

/* Returns EXIT_TROUBLE, so a caller can report a mistake and leave in one statement. */
static int usage_error(const char *format, ...)
{
    va_list arguments;

    va_start(arguments, format);
    fputs("tagtree: ", stderr);
    vfprintf(stderr, format, arguments);
    fputs("\nTry 'tagtree --help'.\n", stderr);
    va_end(arguments);
    return EXIT_TROUBLE;
}

static const char *input_label(const char *path)
{
    return strcmp(path, "-") == 0 ? "standard input" : path;
}

/* Reads to the end in chunks of 65536 bytes. The result is NUL-terminated by GString, and *length
   leaves that terminator out; on a read error the result is null and *length is not set. */
static char *read_stream(FILE *stream, gsize *length)
{
    GString *text = g_string_sized_new(1 << 16);
    char chunk[1 << 16];
    size_t got;

    while ((got = fread(chunk, 1, sizeof chunk, stream)) > 0)
        g_string_append_len(text, chunk, (gssize)got);
    /* fread returns 0 both at the end and on failure; only ferror tells them apart, and a
       half-read document must not pass for a whole one. */
    if (ferror(stream)) {
        g_string_free(text, TRUE);
        return NULL;
    }
    *length = text->len;
    return g_string_free(text, FALSE);
}

/* The whole input as one string. The library reads a document up to its
 * first NUL byte, so input holding one is refused rather than cut short
 * (and, for set, saved back without its tail). */
static char *read_input(const char *path)
{
    GError *error = NULL;
    char *text = NULL;
    gsize length = 0;

    if (strcmp(path, "-") == 0) {
        text = read_stream(stdin, &length);
        if (text == NULL) {
            fputs("tagtree: error reading standard input\n", stderr);
            return NULL;
        }
    } else if (!g_file_get_contents(path, &text, &length, &error)) {
        fprintf(stderr, "tagtree: %s\n", error->message);
        g_error_free(error);
        return NULL;
    }
    /* The search needs the length from the reader, since strlen would stop at the very byte being
       looked for. UTF-16 text is caught here as well: its "<" is the bytes 3C and 00 in one order
       or the other. */
    if (memchr(text, '\0', length) != NULL) {
        fprintf(stderr, "tagtree: %s: holds a NUL byte; only byte encodings such as "
                        "UTF-8 are read\n", input_label(path));
        g_free(text);
        return NULL;
    }
    return text;
}

/* The document's tree, or null (after saying why) when the input cannot be
 * read or is not well-formed: a partial tree is never used. */
static tagtree_node *load_document(const char *path, const tool_options *options,
                                   log_watch *watch)
{
    char *text = read_input(path);
    /* Noted before the parse, so that warnings from earlier work are not blamed on this document. */
    unsigned warnings_before = watch->warnings;
    tagtree_node *root;

    if (text == NULL)
        return NULL;
    root = options->no_ns ? tagtree_parse_string_no_ns(text) : tagtree_parse_string(text);
    g_free(text);
    /* Either sign is enough: a tree may come back although the parser warned, and then it is
       partial and has to be thrown away. */
    if (watch->warnings != warnings_before || root == NULL) {
        fprintf(stderr, "tagtree: %s: not a well-formed XML document\n", input_label(path));
        tagtree_free_tree(root);
        return NULL;
    }
    return root;
}

/* Output is buffered, so a full disk may show up only at the flush, while ferror remembers a write
   that failed earlier. The printing commands end here, which lets them ignore the results of
   fwrite and printf. */
static int finish_output(void)
{
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fputs("tagtree: error writing standard output\n", stderr);
        return EXIT_TROUBLE;
    }
    return EXIT_DONE;
}

/* The save replaces the file by renaming a new one over it; through a
 * symbolic link that would replace the link, so the link's target is saved
 * instead. */
static int save_document(tagtree_node *root, const char *path, log_watch *watch)
{
    unsigned warnings_before = watch->warnings;
    /* Null when the path cannot be resolved; the path is then used as given. */
    char *target = realpath(path, NULL);

    tagtree_save_file(root, target != NULL ? target : path);
    /* realpath allocates with malloc, hence free and not g_free. */
    free(target);
    /* The save's outcome is read from the log: any warning since the count was noted means it
       failed. */
    return watch->warnings == warnings_before ? EXIT_DONE : EXIT_TROUBLE;
}

/* ---- Paths of matches ------------------------------------------------- */

/* Matches come in document order, so the path of one shares its start with
 * the path of the one before. The printer keeps that last path; each
 * element on it keeps a scan of its own children that only moves forward,
 * so listing every child of a wide element stays linear. */
typedef struct {
    tagtree_node *node;
    guint position;      /* 1-based among same-named siblings; 0 when alone */
    GList *cursor;       /* last child of node scanned so far */
    /* Both tables are null until a child's position is first needed. Their keys are the nodes' own
       name strings, not copies, so the tree must outlive their use. */
    GHashTable *totals;  /* child name -> children of node with that name */
    GHashTable *seen;    /* child name -> how many of them up to cursor */
} path_step;

typedef struct {
    GArray *steps;       /* path_step, root first: the last path printed */
    GPtrArray *climb;    /* the match and its ancestors, deepest first */
    GString *line;
} path_printer;

/* Gives a nameless node the empty name, since g_str_hash cannot take null. */
static const char *node_name(const tagtree_node *node)
{
    return node->name != NULL ? node->name : "";
}

/* A name not yet in the table looks up as null, which converts to 0, so its first count becomes 1. */
static void count_name(GHashTable *counts, const tagtree_node *node)
{
    const char *name = node_name(node);

    g_hash_table_insert(counts, (gpointer)name,
                        GUINT_TO_POINTER(GPOINTER_TO_UINT(g_hash_table_lookup(counts, name)) + 1));
}

static guint count_of(GHashTable *counts, const tagtree_node *node)
{
    return GPOINTER_TO_UINT(g_hash_table_lookup(counts, node_name(node)));
}

static void clear_step(path_step *step)
{
    /* child_position creates the two tables together, so testing one covers both. */
    if (step->totals != NULL) {
        g_hash_table_destroy(step->totals);
        g_hash_table_destroy(step->seen);
    }
}

/* Finds the number for [k], or 0 when none is to be shown. For children a, b, a the totals are a=2
   and b=1: the first a gives 1, b gives 0 because it is alone, and the second a gives 2. */
static guint child_position(path_step *parent, tagtree_node *child)
{
    GList *children = parent->node->children, *cell;
    gboolean restarted = FALSE;

    /* With fewer than two children there can be no namesake, so no tables are built. */
    if (children == NULL || children->next == NULL)
        return 0;
    if (parent->totals == NULL) {
        parent->totals = g_hash_table_new(g_str_hash, g_str_equal);
        parent->seen = g_hash_table_new(g_str_hash, g_str_equal);
        for (cell = children; cell != NULL; cell = cell->next)
            count_name(parent->totals, cell->data);
    }
    /* The loop has no end condition of its own: it resumes after the last child found, and the end
       of the list is handled inside. */
    for (cell = parent->cursor != NULL ? parent->cursor->next : children;; cell = cell->next) {
        if (cell == NULL) {  /* behind the cursor after all: scan from the start */
            /* A second arrival at the end means the child is not in the list at all; without this
               test the scan would go round forever. */
            if (restarted)
                return 0;
            restarted = TRUE;
            /* The counts must start afresh along with the scan, or children already passed would
               be counted twice. */
            g_hash_table_remove_all(parent->seen);
            cell = children;
        }
        count_name(parent->seen, cell->data);
        if (cell->data == child)
            break;
    }
    /* Keeps the rule the next call builds on: seen covers the children up to and including cursor. */
    parent->cursor = cell;
    return count_of(parent->totals, child) > 1 ? count_of(parent->seen, child) : 0;
}

/* Keeps a match on one output line. The backslash is doubled so that the output stays unambiguous:
   a line feed prints as \n, while a backslash followed by n in the text prints as \\n. */
static void append_escaped_text(GString *line, const char *text)
{
    for (; *text != '\0'; text++) {
        switch (*text) {
        case '\n': g_string_append(line, "\\n"); break;
        case '\t': g_string_append(line, "\\t"); break;
        case '\r': g_string_append(line, "\\r"); break;
        case '\\': g_string_append(line, "\\\\"); break;
        default: g_string_append_c(line, *text);
        }
    }
}

/* Works out the path by reusing the steps shared with the previous match. After /r/a/b, a match at
   /r/a/c keeps r and a, drops b and adds c, whose position is found by moving a's cursor on from
   b. */
static void print_match(path_printer *printer, tagtree_node *node)
{
    GArray *steps = printer->steps;
    tagtree_node *up;
    guint depth, level, kept = 0;

    g_ptr_array_set_size(printer->climb, 0);
    for (up = node; up != NULL; up = up->parent)
        g_ptr_array_add(printer->climb, up);
    /* The node is climb[0] and the root climb[depth], so the element at a level counted from the
       root is climb[depth - level]. */
    depth = printer->climb->len - 1;
    /* The test against depth must come before the lookup: the indexes are unsigned, and depth -
       kept would wrap around if the new match were an ancestor of the last one. */
    while (kept < steps->len && kept <= depth &&
           g_array_index(steps, path_step, kept).node ==
               g_ptr_array_index(printer->climb, depth - kept))
        kept++;
    /* The array has no clear function, so shrinking it would lose the tables of the dropped steps. */
    for (level = kept; level < steps->len; level++)
        clear_step(&g_array_index(steps, path_step, level));
    g_array_set_size(steps, kept);
    for (level = kept; level <= depth; level++) {
        path_step step = { g_ptr_array_index(printer->climb, depth - level), 0, NULL, NULL, NULL };

        /* The pointer to the parent's step is used within this call only; the append that follows
           may move the array's storage. The root has no parent step and keeps position 0. */
        if (level > 0)
            step.position = child_position(&g_array_index(steps, path_step, level - 1), step.node);
        g_array_append_val(steps, step);
    }

    g_string_truncate(printer->line, 0);
    for (level = 0; level <= depth; level++) {
        const path_step *step = &g_array_index(steps, path_step, level);

        g_string_append_c(printer->line, '/');
        g_string_append(printer->line, node_name(step->node));
        if (step->position != 0)
            g_string_append_printf(printer->line, "[%u]", step->position);
    }
    /* An element whose text is null gets no tab, whereas one with empty text still gets it. */
    if (node->text != NULL) {
        g_string_append_c(printer->line, '\t');
        append_escaped_text(printer->line, node->text);
    }
    g_string_append_c(printer->line, '\n');
    fwrite(printer->line->str, 1, printer->line->len, stdout);
}

static void init_printer(path_printer *printer)
{
    printer->steps = g_array_new(FALSE, FALSE, sizeof(path_step));
    printer->climb = g_ptr_array_new();
    printer->line = g_string_new(NULL);
}

static void clear_printer(path_printer *printer)
{
    guint level;

    /* The steps' tables go first, as freeing the array does not release them. */
    for (level = 0; level < printer->steps->len; level++)
        clear_step(&g_array_index(printer->steps, path_step, level));
    g_array_free(printer->steps, TRUE);
    g_ptr_array_free(printer->climb, TRUE);
    g_string_free(printer->line, TRUE);
}

/* ---- Commands --------------------------------------------------------- */

static int run_fmt(char **operands, int count, const tool_options *options, log_watch *watch)
{
    tagtree_node *root = load_document(count > 0 ? operands[0] : "-", options, watch);
    char *xml;
    size_t length;

    if (root == NULL)
        return EXIT_TROUBLE;
    xml = options->escape_newlines ? tagtree_get_xml_escape_newline(root) : tagtree_get_xml(root);
    /* The serialized text is a string of its own, so the tree can go before it is printed. */
    tagtree_free_tree(root);
    if (xml == NULL)  /* the serializer has logged why */
        return EXIT_TROUBLE;
    length = strlen(xml);
    fwrite(xml, 1, length, stdout);
    /* The length test comes first because an empty string has no last byte to look at. */
    if (length == 0 || xml[length - 1] != '\n')  /* a root without children has no final one */
        putchar('\n');
    g_free(xml);
    return finish_output();
}

static int run_find(char **operands, int count, const tool_options *options, log_watch *watch)
{
    const char *name = operands[1];
    char *attr_name = NULL;
    const char *attr_value = NULL;
    /* Set for a plain ATTR. Both other forms go to the library's attribute search, where a null
       value stands for ATTR!, so mere presence has to be checked in the loop below. */
    gboolean must_have = FALSE;
    tagtree_node *root;
    GList *matches, *cell;
    gboolean printed = FALSE;
    path_printer printer;
    int status;

    if (count == 3) {
        const char *test = operands[2];
        const char *equals = strchr(test, '=');
        size_t length = strlen(test);

        /* The first = decides, before any ! is considered: "id=a=b" asks for the value a=b, and
           "id=x!" for x!. attr_value points into the operand and is not freed, while attr_name is
           a copy in all three forms. */
        if (equals != NULL) {
            attr_name = g_strndup(test, (gsize)(equals - test));
            attr_value = equals + 1;
        } else if (length > 0 && test[length - 1] == '!') {
            attr_name = g_strndup(test, length - 1);
        } else {
            attr_name = g_strdup(test);
            must_have = TRUE;
        }
        /* Catches "=5", "!" and an empty argument before the document is read. */
        if (attr_name[0] == '\0') {
            g_free(attr_name);
            return usage_error("find: no attribute name in '%s'", test);
        }
    }

    root = load_document(operands[0], options, watch);
    if (root == NULL) {
        g_free(attr_name);
        return EXIT_TROUBLE;
    }
    if (attr_name != NULL && !must_have)
        matches = tagtree_find_tags_with_attribute(root, name, attr_name, attr_value);
    else
        matches = tagtree_find_tags(root, name);

    init_printer(&printer);
    for (cell = matches; cell != NULL; cell = cell->next) {
        if (must_have && tagtree_get_attribute(cell->data, attr_name) == NULL)
            continue;
        print_match(&printer, cell->data);
        printed = TRUE;
    }
    /* The printer's steps point into the tree, so it is cleared while the tree still exists. */
    clear_printer(&printer);

    /* Frees the list cells; the elements themselves belong to the tree. */
    g_list_free(matches);
    tagtree_free_tree(root);
    g_free(attr_name);
    status = finish_output();
    /* A failed write outranks the question of whether anything matched. */
    if (status != EXIT_DONE)
        return status;
    return printed ? EXIT_DONE : EXIT_NO_MATCH;
}

static int run_get(char **operands, int count, const tool_options *options, log_watch *watch)
{
    tagtree_node *root = load_document(operands[0], options, watch);
    const char *value = NULL;
    GList *matches, *cell;
    int status = EXIT_NO_MATCH;

    (void)count;
    if (root == NULL)
        return EXIT_TROUBLE;
    matches = tagtree_find_tags(root, operands[1]);
    /* Elements without the attribute are passed over, so the result may come from a later
       namesake. An empty value is not null and ends the search too. */
    for (cell = matches; cell != NULL && value == NULL; cell = cell->next)
        value = tagtree_get_attribute_value(cell->data, operands[2]);
    if (value != NULL) {
        /* Printed before the tree is freed, as the value is not a copy made here. */
        printf("%s\n", value);
        status = finish_output();
    } else {
        fprintf(stderr, "tagtree: %s: no element %s with attribute %s\n",
                input_label(operands[0]), operands[1], operands[2]);
    }
    g_list_free(matches);
    tagtree_free_tree(root);
    return status;
}

/* set and set-text: edit the first element of that name and save the file;
 * nothing is written unless the whole document was read. */
static int edit_and_save(char **operands, const char *attr_name, const char *new_value,
                         const tool_options *options, log_watch *watch)
{
    const char *path = operands[0];
    tagtree_node *root, *node;
    int status;

    /* attr_name tells the two commands apart throughout: null means set-text. */
    if (strcmp(path, "-") == 0)
        return usage_error("%s: an edit needs a file to save, not standard input",
                           attr_name != NULL ? "set" : "set-text");
    /* The save renames a new file over the old one, which would replace a
     * pipe or a device (say /dev/stdin) rather than write to it. */
    if (!g_file_test(path, G_FILE_TEST_IS_REGULAR) && g_file_test(path, G_FILE_TEST_EXISTS)) {
        /* A path that does not exist is not refused here; load_document then reports why it cannot
           be read. */
        fprintf(stderr, "tagtree: %s: not a regular file; an edit saves only to one\n", path);
        return EXIT_TROUBLE;
    }
    root = load_document(path, options, watch);
    if (root == NULL)
        return EXIT_TROUBLE;
    node = tagtree_find_tag(root, operands[1]);
    if (node == NULL) {
        /* Returns ahead of the save, so a missing element leaves the file's layout alone too. */
        fprintf(stderr, "tagtree: %s: no element %s; file left as it was\n", path, operands[1]);
        tagtree_free_tree(root);
        return EXIT_NO_MATCH;
    }
    if (attr_name != NULL)
        tagtree_add_attribute(node, attr_name, new_value);
    else
        tagtree_set_text(node, new_value);
    status = save_document(root, path, watch);
    tagtree_free_tree(root);
    return status;
}

static int run_set(char **operands, int count, const tool_options *options, log_watch *watch)
{
    (void)count;
    /* The commands table demands exactly four operands, so these indexes exist. */
    return edit_and_save(operands, operands[2], operands[3], options, watch);
}

static int run_set_text(char **operands, int count, const tool_options *options, log_watch *watch)
{
    (void)count;
    return edit_and_save(operands, NULL, operands[2], options, watch);
}

/* The limits match the usage text: find takes FILE and NAME plus an optional test, hence 2 to 3. A
   new command needs a row here and an entry in that text. */
static const tool_command commands[] = {
    { "fmt", 0, 1, TRUE, run_fmt },
    { "find", 2, 3, FALSE, run_find },
    { "get", 3, 3, FALSE, run_get },
    { "set", 4, 4, FALSE, run_set },
    { "set-text", 3, 3, FALSE, run_set_text },
};

static gboolean is_help(const char *argument)
{
    return strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0;
}

int main(int argc, char **argv)
{
    const tool_command *command = NULL;
    tool_options options = { FALSE, FALSE };
    log_watch watch = { 0, g_getenv("G_MESSAGES_DEBUG") != NULL };
    char **operands;
    int count = 0, i, status;
    gboolean options_done = FALSE;
    size_t c;

    if (argc < 2)
        return usage_error("no command given");
    /* Help and version are also accepted in place of a command, so they are tested before the name
       is looked up. */
    if (is_help(argv[1])) {
        fputs(usage_text, stdout);
        return finish_output();
    }
    if (strcmp(argv[1], "--version") == 0) {
        printf("tagtree %s\n", TAGTREE_TOOL_VERSION);
        return finish_output();
    }
    for (c = 0; c < G_N_ELEMENTS(commands); c++)
        if (strcmp(argv[1], commands[c].name) == 0)
            command = &commands[c];
    if (command == NULL)
        return usage_error("unknown command '%s'", argv[1]);

    /* argc slots are more than enough, as the program and command names are not operands. The
       strings stay argv's, so freeing the array is all the cleanup needed. */
    operands = g_new0(char *, (gsize)argc);
    for (i = 2; i < argc; i++) {
        const char *argument = argv[i];

        /* A lone "-" is an operand, meaning standard input, and so is an empty argument. A value
           that starts with a dash needs "--" in front: "set-text FILE NAME -- -5". */
        if (options_done || argument[0] != '-' || argument[1] == '\0') {
            operands[count++] = argv[i];
        } else if (strcmp(argument, "--") == 0) {
            options_done = TRUE;
        } else if (is_help(argument)) {
            g_free(operands);
            fputs(usage_text, stdout);
            return finish_output();
        } else if (strcmp(argument, "--no-ns") == 0) {
            /* Options may stand before, between or after the operands, as the loop sorts the
               arguments one by one. */
            options.no_ns = TRUE;
        } else if (strcmp(argument, "--escape-newlines") == 0 && command->takes_escape_newlines) {
            options.escape_newlines = TRUE;
        } else {
            g_free(operands);
            return usage_error("unknown option '%s'", argument);
        }
    }
    /* The commands index their operands relying on this check, so it must come before run is
       called. */
    if (count < command->min_operands || count > command->max_operands) {
        g_free(operands);
        return usage_error("wrong number of arguments for '%s'", command->name);
    }

    /* In place before the first library call, since a warning that bypassed the handler would not
       be counted and a partial tree could pass as whole. watch lives in main and so outlasts the
       commands that use it. */
    g_log_set_default_handler(print_log_message, &watch);
    status = command->run(operands, count, &options, &watch);
    g_free(operands);
    return status;
}
