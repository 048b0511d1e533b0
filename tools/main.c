/* SPDX-License-Identifier: MIT */
/* tagtree: format, search, check and edit XML files from the command line,
 * built on libtagtree's public interface, expat and GLib. This file reads
 * the command line and runs the command. */
#include <stdio.h>
#include <string.h>

#include "commands.h"
#include "options.h"
#include "several_files.h"

#ifndef TAGTREE_TOOL_VERSION
/* Runs one command per process: it checks the first word, has tool_read_arguments fill the options
   and operands from the rest, installs the log handler and calls the command's run function. The
   step that ends the run gives the exit status. */
#define TAGTREE_TOOL_VERSION "unknown"
#endif

int main(int argc, char **argv)
{
    const tool_command *command;
    tool_options options;
    log_watch watch = {0, g_getenv("G_MESSAGES_DEBUG") != NULL, FALSE, NULL, 0};
    GPtrArray *operands;
    int status;

    if (argc < 2)
        return tool_usage_error("no command given");
    if (tool_is_help(argv[1]))
        return tool_print_help();
    if (strcmp(argv[1], "--version") == 0) {
        printf("tagtree %s\n", TAGTREE_TOOL_VERSION);
        return tool_finish_output();
    }
    command = tool_command_named(argv[1], FALSE);
    if (command == NULL)
        return tool_usage_error("unknown command '%s'", argv[1]);

    memset(&options, 0, sizeof options);
    options.wait = TOOL_DEFAULT_WAIT;
    options.tests = g_ptr_array_new_with_free_func(tool_free_test);
    operands = g_ptr_array_new();
    /* Anything but TOOL_CARRY_ON is already the exit status: a usage error, or help asked for
       after the command's name. The steps below are then skipped, but the cleanup still runs. */
    status = tool_read_arguments(argc - 2, argv + 2, command, 0, &options, operands, "");
    if (status == TOOL_CARRY_ON && options.dry_run && options.output != NULL)
        status = tool_usage_error("--dry-run and -o do not go together");
    if (status == TOOL_CARRY_ON) {
        g_log_set_default_handler(tool_log_handler, &watch);
        /* With -e every operand is a FILE, and tool_run_on_files gets the command's run function
           along with the list. */
        status = options.element != NULL
                     ? tool_run_on_files(command->run, (char **)operands->pdata, (int)operands->len,
                                         &options, &watch)
                     : command->run((char **)operands->pdata, (int)operands->len, &options, &watch);
    }
    tool_clear_options(&options);
    g_ptr_array_free(operands, TRUE);
    return status;
}
