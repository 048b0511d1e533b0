/* Reading a document for the tool: the input's bytes, the library's tree
 * of them, and the messages that go with both. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "tool.h"

void tool_log_handler(const gchar *domain, GLogLevelFlags level, const gchar *message,
                      gpointer user_data)
{
    log_watch *watch = user_data;
    size_t length = strlen(message);

    (void)domain;
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) &&
        !g_str_has_prefix(message, "Skipped "))
        watch->warnings++;
    else if ((level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) && !watch->show_debug)
        return;
    if (watch->quiet)
        return;
    while (length > 0 && message[length - 1] == '\n') /* the file reader's end with one */
        length--;
    fprintf(stderr, "tagtree: %.*s\n", (int)length, message);
}

int tool_usage_error(const char *format, ...)
{
    va_list arguments;

    va_start(arguments, format);
    fputs("tagtree: ", stderr);
    vfprintf(stderr, format, arguments);
    fputs("\nTry 'tagtree --help'.\n", stderr);
    va_end(arguments);
    return EXIT_TROUBLE;
}

const char *tool_input_label(const char *path)
{
    return strcmp(path, "-") == 0 ? "standard input" : path;
}

static char *read_stream(FILE *stream, gsize *length)
{
    GString *text = g_string_sized_new(1 << 16);
    char chunk[1 << 16];
    size_t got;

    while ((got = fread(chunk, 1, sizeof chunk, stream)) > 0)
        g_string_append_len(text, chunk, (gssize)got);
    if (ferror(stream)) {
        g_string_free(text, TRUE);
        return NULL;
    }
    *length = text->len;
    return g_string_free(text, FALSE);
}

/* The whole input, a file or standard input for "-", or null after
 * saying why it cannot be read. */
char *tool_read_bytes(const char *path, gsize *length)
{
    GError *error = NULL;
    char *text = NULL;

    if (strcmp(path, "-") == 0) {
        text = read_stream(stdin, length);
        if (text == NULL)
            fputs("tagtree: error reading standard input\n", stderr);
    } else if (!g_file_get_contents(path, &text, length, &error)) {
        fprintf(stderr, "tagtree: %s\n", error->message);
        g_error_free(error);
    }
    return text;
}

/* The whole input as one string. The library reads a document up to its
 * first NUL byte, so input holding one is refused rather than cut short
 * (and, for an edit, saved back without its tail). */
char *tool_read_input(const char *path, gsize *length)
{
    char *text = tool_read_bytes(path, length);

    if (text == NULL)
        return NULL;
    if (!tool_text_ok(path, text, *length)) {
        g_free(text);
        return NULL;
    }
    return text;
}

/* Whether the input read from path can be read whole; says why not. */
gboolean tool_text_ok(const char *path, const char *text, gsize length)
{
    if (memchr(text, '\0', length) == NULL)
        return TRUE;
    fprintf(stderr,
            "tagtree: %s: holds a NUL byte; only byte encodings such as "
            "UTF-8 are read\n",
            tool_input_label(path));
    return FALSE;
}

/* The tree of text, or null when it is not well-formed (the partial tree
 * is released): a warning logged during the parse says so. */
tagtree_node *tool_parse(const char *text, gboolean no_ns, log_watch *watch)
{
    unsigned warnings_before = watch->warnings;
    tagtree_node *root = no_ns ? tagtree_parse_string_no_ns(text) : tagtree_parse_string(text);

    if (watch->warnings != warnings_before || root == NULL) {
        tagtree_free_tree(root);
        return NULL;
    }
    return root;
}

/* The document's tree, or null (after saying why) when the input cannot be
 * read or is not well-formed: a partial tree is never used. With bytes not
 * null, the caller also gets the input (g_free) when there is a tree. */
tagtree_node *tool_load_document(const char *path, const tool_options *options, log_watch *watch,
                                 char **bytes, gsize *length)
{
    gsize got;
    char *text = tool_read_input(path, &got);
    tagtree_node *root;

    if (text == NULL)
        return NULL;
    root = tool_parse(text, options->no_ns, watch);
    if (root == NULL)
        fprintf(stderr, "tagtree: %s: not a well-formed XML document\n", tool_input_label(path));
    if (bytes != NULL && root != NULL) {
        *bytes = text;
        *length = got;
    } else {
        g_free(text);
    }
    return root;
}

int tool_finish_output(void)
{
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fputs("tagtree: error writing standard output\n", stderr);
        return EXIT_TROUBLE;
    }
    return EXIT_DONE;
}
