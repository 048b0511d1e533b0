/* SPDX-License-Identifier: MIT */
/* Where an edit reads its document and puts its result. */
#include "commit.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "diff.h"
#include "stowage.h"

/* Opens the document for an edit, sends the result to its destination and releases what was held.
   tool_open_edit settles once whether the file is edited in place, and tool_commit_edit relies on
   that choice together with the same options. A caller opens, may drop the original bytes,
   commits, then releases. */
int tool_open_edit(const char *path, const tool_options *options, edit_destination *destination,
                   tool_input *input)
{
    int status = TOOL_CARRY_ON;

    memset(destination, 0, sizeof *destination);
    memset(input, 0, sizeof *input);
    /* With -o or a dry run, file stays null, and no target is opened for the document read. */
    destination->in_place = strcmp(path, "-") != 0 && options->output == NULL && !options->dry_run;
    if (destination->in_place) {
        destination->file = tool_open_target(path, options, &input->bytes, &input->length, &status);
        input->label = path;
        /* Records that the bytes belong to the opened target and not to input. */
        input->borrowed = TRUE;
        return destination->file != NULL ? TOOL_CARRY_ON : status;
    }
    /* Another output, or none: the file read is left as it is. */
    if (!tool_read_bytes(path, input))
        return EXIT_TROUBLE;
    if (!tool_text_ok(path, input->bytes, input->length)) {
        tool_clear_input(input);
        return EXIT_TROUBLE;
    }
    return TOOL_CARRY_ON;
}

/* Not to be called ahead of a dry run's commit, which still reads the original bytes for its diff.
   The target itself stays in destination, as the commit needs it. */
void tool_forget_original(edit_destination *destination, tool_input *input)
{
    if (destination->file != NULL)
        tool_target_forget_bytes(destination->file);
    tool_clear_input(input);
}

static int write_stdout(const char *bytes, gsize length)
{
    if (fwrite(bytes, 1, length, stdout) != length) {
        fprintf(stderr, "tagtree: error writing standard output: %s\n", g_strerror(errno));
        return EXIT_TROUBLE;
    }
    /* fwrite may only have filled the stream's buffer, so the status still depends on finishing
       the output. */
    return tool_finish_output();
}

/* Why -o could not write OUT: its directory first, when that is what
 * stops it (a name ending in a slash is a directory itself, as the
 * writer says). */
static void say_output_failed(const char *output, const GError *error)
{
    /* For a bare name such as out.xml this is ".", so the checks below look at the current
       directory. */
    char *directory = g_path_get_dirname(output);

    if (g_str_has_suffix(output, "/"))
        fprintf(stderr, "tagtree: %s\n", error->message);
    else if (!g_file_test(directory, G_FILE_TEST_IS_DIR))
        fprintf(stderr, "tagtree: Cannot write '%s': the directory '%s' does not exist\n", output,
                directory);
    else if (access(directory, W_OK | X_OK) != 0)
        fprintf(stderr, "tagtree: Cannot write '%s': the directory '%s' is not writable: %s\n",
                output, directory, g_strerror(errno));
    else
        fprintf(stderr, "tagtree: %s\n", error->message);
    g_free(directory);
}

int tool_commit_edit(edit_destination *destination, const tool_input *original, const char *bytes,
                     gsize length, const GArray *changes, const tool_options *options)
{
    GError *error = NULL;

    /* Tested first, so a dry run writes no file even when -o is given too. */
    if (options->dry_run) {
        tool_print_diff(original->label, original->bytes, original->length, bytes, length, changes);
        return tool_finish_output();
    }
    if (options->output != NULL && strcmp(options->output, "-") != 0) {
        if (!stowage_set_file_contents_with_sync(options->output, bytes, (gssize)length, &error)) {
            say_output_failed(options->output, error);
            g_error_free(error);
            return EXIT_TROUBLE;
        }
        tool_saved_with_warning(error);
        return EXIT_DONE;
    }
    /* Reached with -o - as well: any output option makes in_place false. */
    if (!destination->in_place)
        return write_stdout(bytes, length);
    return tool_commit_target(destination->file, bytes, length);
}

void tool_release_edit(edit_destination *destination)
{
    tool_release_target(destination->file);
    destination->file = NULL;
}
