/* SPDX-License-Identifier: MIT */
/* find and get over several files, one after another, each result line
 * prefixed with the name of its file. */
#include "several_files.h"

#include <stdio.h>

#include "address.h"
#include "input.h"

static const char *prefix_label; /* the file being searched, when prefixed */
static gboolean prefix_nul;

/* Standard input as grep names it. */
static const char *prefix_label_of(const char *path)
{
    return g_strcmp0(path, "-") == 0 ? "(standard input)" : path;
}

void tool_print_file_prefix(void)
{
    if (prefix_label == NULL)
        return;
    fputs(prefix_label, stdout);
    putchar(prefix_nul ? '\0' : ':');
}

int tool_run_on_files(tool_command_run run, char **operands, int count, const tool_options *options,
                      log_watch *watch)
{
    element_address *address = tool_parse_address(options->element, options->no_ns);
    gboolean found = FALSE, trouble = FALSE;
    int i;

    /* A wrong element is said once, not for each file. */
    if (address == NULL)
        return EXIT_TROUBLE;
    tool_free_address(address);
    prefix_nul = options->nul;
    for (i = 0; i < count; i++) {
        char *one[3] = {operands[i], (char *)options->element, (char *)options->attr};
        int status;

        prefix_label = count > 1 || options->with_file_name ? prefix_label_of(operands[i]) : NULL;
        status = run(one, options->attr != NULL ? 3 : 2, options, watch);
        found |= status == EXIT_DONE;
        trouble |= status == EXIT_TROUBLE;
    }
    prefix_label = NULL;
    return trouble ? EXIT_TROUBLE : found ? EXIT_DONE : EXIT_NO_MATCH;
}

gboolean tool_element_is_a_file(const char *element, const char *document)
{
    if (!g_file_test(element, G_FILE_TEST_IS_REGULAR))
        return FALSE;
    fprintf(stderr,
            "tagtree: %s: no element %s, which names a file: to search several files, give "
            "the element first, with -e ELEMENT, then the files\n",
            tool_input_label(document), element);
    return TRUE;
}
