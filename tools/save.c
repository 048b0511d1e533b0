/* Saving an edit: which files the tool will replace, and the durable save
 * that keeps the file's owner, permissions and extended attributes. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "save.h"
#include "stowage.h"

int tool_check_editable(const char *path, const tool_options *options, struct stat *before)
{
    if (strcmp(path, "-") == 0)
        return tool_usage_error("an edit needs a file to save, not standard input");
    if (stat(path, before) < 0)
        return TOOL_CARRY_ON; /* reading it says why */
    /* The save renames a new file over the old one, which would replace a
     * pipe or a device (say /dev/stdin) rather than write to it. */
    if (!S_ISREG(before->st_mode)) {
        fprintf(stderr, "tagtree: %s: not a regular file; an edit saves only to one\n", path);
        return EXIT_TROUBLE;
    }
    if (options->force)
        return TOOL_CARRY_ON;
    if (before->st_nlink > 1) {
        fprintf(stderr,
                "tagtree: %s: has %lu hard links; the edit would reach this name only "
                "(--force to edit it anyway)\n",
                path, (unsigned long)before->st_nlink);
        return EXIT_TROUBLE;
    }
    if ((before->st_mode & 0222) == 0 || access(path, W_OK) != 0) {
        fprintf(stderr, "tagtree: %s: read-only; left as it was (--force to edit it anyway)\n",
                path);
        return EXIT_TROUBLE;
    }
    return TOOL_CARRY_ON;
}

/* Replaces the file path names (through symbolic links) with text. A
 * process that may not give the file to its owner still saves it, and
 * says that the owner changed. */
int tool_save(const char *path, const char *text, gsize length, const struct stat *before)
{
    GError *error = NULL;
    struct stat after;

    if (!stowage_set_file_contents_with_sync(path, text, (gssize)length, &error)) {
        fprintf(stderr, "tagtree: %s\n", error->message);
        g_error_free(error);
        return EXIT_TROUBLE;
    }
    if (stat(path, &after) == 0 &&
        (after.st_uid != before->st_uid || after.st_gid != before->st_gid))
        fprintf(stderr,
                "tagtree: %s: saved, but owned by %lu:%lu now instead of %lu:%lu "
                "(this process may not give files away)\n",
                path, (unsigned long)after.st_uid, (unsigned long)after.st_gid,
                (unsigned long)before->st_uid, (unsigned long)before->st_gid);
    return EXIT_DONE;
}
