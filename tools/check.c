/* SPDX-License-Identifier: MIT */
/* check: whether each input is well-formed, straight through expat, fed
 * as it is read, so that any size is checked in the same small memory. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "commands.h"
#include "feed.h"
#include "input.h"

static gboolean check_one(const char *path, gboolean no_ns)
{
    const char *label = tool_input_label(path);
    gboolean is_stdin = strcmp(path, "-") == 0, read_failed, ok;
    FILE *stream = is_stdin ? stdin : fopen(path, "rb");
    XML_Parser parser;

    if (stream == NULL) {
        fprintf(stderr, "tagtree: %s: %s\n", label, g_strerror(errno));
        return FALSE;
    }
    parser = tool_parser_create(no_ns);
    ok = tool_feed_stream(parser, stream, &read_failed);
    if (read_failed)
        fprintf(stderr, "tagtree: %s: %s\n", label, g_strerror(errno));
    else if (!ok)
        tool_report_expat_error(parser, label);
    else
        printf("%s: well-formed\n", label);
    XML_ParserFree(parser);
    if (!is_stdin)
        fclose(stream);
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
