/* SPDX-License-Identifier: MIT */
/* Where an edit reads its document and puts its result. */
#include "commit.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "diff.h"
#include "save.h"
#include "stowage.h"

int tool_open_target(const char *path, const tool_options *options, edit_target *target,
                     tool_input *input)
{
    int status;

    memset(target, 0, sizeof *target);
    target->path = path;
    target->in_place = strcmp(path, "-") != 0 && options->output == NULL && !options->dry_run;
    if (target->in_place &&
        (status = tool_check_editable(path, options, &target->before)) != TOOL_CARRY_ON)
        return status;
    if (!tool_read_input(path, input))
        return EXIT_TROUBLE;
    if (input->from_utf16) {
        fprintf(stderr,
                "tagtree: %s: is in UTF-16, which the tool reads but does not edit; "
                "convert it to UTF-8 first (iconv -f UTF-16 -t UTF-8)\n",
                input->label);
        tool_clear_input(input);
        return EXIT_TROUBLE;
    }
    return TOOL_CARRY_ON;
}

static int write_stdout(const char *bytes, gsize length)
{
    if (fwrite(bytes, 1, length, stdout) != length) {
        fprintf(stderr, "tagtree: error writing standard output: %s\n", g_strerror(errno));
        return EXIT_TROUBLE;
    }
    return tool_finish_output();
}

int tool_commit(edit_target *target, const tool_input *original, const char *bytes, gsize length,
                const GArray *changes, const tool_options *options)
{
    GError *error = NULL;

    if (options->dry_run) {
        tool_print_diff(original->label, original->bytes, original->length, bytes, length, changes);
        return tool_finish_output();
    }
    if (options->output != NULL && strcmp(options->output, "-") != 0) {
        if (!stowage_set_file_contents_with_sync(options->output, bytes, (gssize)length, &error)) {
            fprintf(stderr, "tagtree: %s\n", error->message);
            g_error_free(error);
            return EXIT_TROUBLE;
        }
        return EXIT_DONE;
    }
    if (!target->in_place)
        return write_stdout(bytes, length);
    return tool_save(target->path, bytes, length, &target->before);
}

void tool_release_target(edit_target *target)
{
    (void)target;
}
