/* SPDX-License-Identifier: MIT */
/* What a run of the tool says besides its results: the library's log, the
 * usage message, and the check that standard output was written. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "base/xml_facts.h"
#include "tool.h"

/* Writes the tool's messages to standard error and turns failures into exit statuses.
   tool_log_handler filters the log and counts warnings in the log_watch passed as user_data. Usage
   errors start with usage_where, which stays in force until tool_usage_where is called again. */
void tool_log_handler(const gchar *domain, GLogLevelFlags level, const gchar *message,
                      gpointer user_data)
{
    log_watch *watch = user_data;
    size_t length = strlen(message);

    (void)domain;
    /* Counting comes before the quiet test, so a silenced run still counts its warnings. One with
       the skip prefix is not counted. */
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) &&
        !g_str_has_prefix(message, TAGTREE_SKIP_WARNING_PREFIX))
        watch->warnings++;
    else if ((level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) && !watch->show_debug)
        return;
    if (watch->quiet)
        return;
    while (length > 0 && message[length - 1] == '\n') /* the file reader's end with one */
        length--;
    if (watch->label != NULL) {
        unsigned long line, column;
        int rest = 0;

        if (sscanf(message, "Parse error at line %lu, column %lu: %n", &line, &column, &rest) ==
                2 &&
            rest > 0) {
            fprintf(stderr, "tagtree: %s:%lu:%lu: %.*s\n", watch->label, line, column,
                    (int)(length - (size_t)rest), message + rest);
            watch->located++;
            return;
        }
    }
    fprintf(stderr, "tagtree: %.*s\n", (int)length, message);
}

/* Where the words a usage error is about come from, when not from the
 * command line. */
static const char *usage_where = "";

/* Keeps the pointer, not a copy, so where must live until the next call; null clears it. */
void tool_usage_where(const char *where)
{
    usage_where = where != NULL ? where : "";
}

int tool_usage_error(const char *format, ...)
{
    va_list arguments;

    va_start(arguments, format);
    fprintf(stderr, "tagtree: %s", usage_where);
    vfprintf(stderr, format, arguments);
    fputs("\nTry 'tagtree --help'.\n", stderr);
    va_end(arguments);
    return EXIT_TROUBLE;
}

int tool_finish_output(void)
{
    /* The flush brings out errors in bytes still buffered; ferror reports those of earlier writes. */
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fputs("tagtree: error writing standard output\n", stderr);
        return EXIT_TROUBLE;
    }
    return EXIT_DONE;
}

/* A null or empty list gives an empty string, other lists a phrase such as " with a=1 and without
   b". The caller frees it. */
char *tool_tests_phrase(const GPtrArray *tests)
{
    GString *phrase = g_string_new(NULL);
    guint i;

    for (i = 0; tests != NULL && i < tests->len; i++) {
        const attr_test *test = g_ptr_array_index(tests, i);

        g_string_append(phrase, i == 0 ? " " : " and ");
        if (test->kind == TEST_EQUALS)
            g_string_append_printf(phrase, "with %s=%s", test->name, test->value);
        else
            g_string_append_printf(phrase, "%s %s", test->kind == TEST_HAS ? "with" : "without",
                                   test->name);
    }
    return g_string_free(phrase, FALSE);
}
