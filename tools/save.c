/* SPDX-License-Identifier: MIT */
/* Saving an edit safely beside other processes: the file is resolved and
 * opened once, locked for the whole edit, read through its descriptor,
 * and replaced durably only if it is still the file that was read, keeping
 * its owner, permissions and extended attributes. */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "file_lock.h"
#include "input.h"
#include "save.h"
#include "stowage.h"

/* A file whose times are older than this when it is read cannot change
 * afterwards without a later time, whatever the file system's timestamp
 * granularity (two seconds on FAT); a younger one is compared byte for
 * byte as well. */
#define SETTLED_US (3 * G_USEC_PER_SEC)

struct edit_target {
    stowage_target file;
    char *bytes;  /* as read, with a NUL after them; null once let go */
    char *digest; /* of the bytes read, once they are let go */
    gsize length;
    struct stat read;    /* the file just before it was read */
    struct stat checked; /* and when last found as read */
    gint64 read_at;      /* the real time then, in microseconds */
};

/* The save in progress, for the signal handler. */
static stowage_target *volatile saving;

static void remove_temp_and_die(int signal_number)
{
    stowage_target *file = saving;

    if (file != NULL && file->temp_named)
        unlinkat(file->dir_fd, file->temp_name, 0);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

static const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

/* During the save, the ending signals remove the temporary file first (a
 * signal already ignored stays so); from then on a write past the file
 * size limit fails with EFBIG, reported as such, instead of killing the
 * tool silently. */
static void catch_signals(struct sigaction *before)
{
    struct sigaction cleanup;
    size_t i;

    memset(&cleanup, 0, sizeof cleanup);
    cleanup.sa_handler = remove_temp_and_die;
    sigemptyset(&cleanup.sa_mask);
    for (i = 0; i < G_N_ELEMENTS(ending_signals); i++)
        sigaddset(&cleanup.sa_mask, ending_signals[i]);
    for (i = 0; i < G_N_ELEMENTS(ending_signals); i++) {
        sigaction(ending_signals[i], NULL, &before[i]);
        if (before[i].sa_handler != SIG_IGN)
            sigaction(ending_signals[i], &cleanup, NULL);
    }
    signal(SIGXFSZ, SIG_IGN);
}

static void restore_signals(const struct sigaction *before)
{
    size_t i;

    for (i = 0; i < G_N_ELEMENTS(ending_signals); i++)
        sigaction(ending_signals[i], &before[i], NULL);
}

static gboolean same_file(const struct stat *a, const struct stat *b)
{
    return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

static gboolean same_time(const struct timespec *a, const struct timespec *b)
{
    return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

static gint64 microseconds(const struct timespec *t)
{
    return (gint64)t->tv_sec * G_USEC_PER_SEC + t->tv_nsec / 1000;
}

static char *digest_of(const char *bytes, gsize length)
{
    return g_compute_checksum_for_data(G_CHECKSUM_SHA256, (const guchar *)bytes, length);
}

/* Whether the open file still holds exactly the bytes read, read from its
 * start: compared with them, or with their digest once they are let go. */
static gboolean holds_bytes(int fd, const edit_target *target)
{
    GChecksum *sum = target->bytes == NULL ? g_checksum_new(G_CHECKSUM_SHA256) : NULL;
    char chunk[1 << 16];
    gsize done = 0;
    gboolean same = FALSE;

    for (;;) {
        ssize_t got = pread(fd, chunk, sizeof chunk, (off_t)done);

        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        if (got == 0) {
            same = done == target->length &&
                   (sum == NULL || strcmp(g_checksum_get_string(sum), target->digest) == 0);
            break;
        }
        if ((gsize)got > target->length - done)
            break;
        if (sum != NULL)
            g_checksum_update(sum, (const guchar *)chunk, got);
        else if (memcmp(chunk, target->bytes + done, (size_t)got) != 0)
            break;
        done += (gsize)got;
    }
    if (sum != NULL)
        g_checksum_free(sum);
    return same;
}

static gboolean same_status(const struct stat *a, const struct stat *b)
{
    return same_file(a, b) && a->st_size == b->st_size && same_time(&a->st_mtim, &b->st_mtim) &&
           same_time(&a->st_ctim, &b->st_ctim);
}

/* Before the temporary file has a name: the name must still lead to the
 * file that was read, and that file must still hold what was read,
 * whoever wrote it without taking the lock, which may mean reading it
 * again. Just before the rename (final), which must be quick: the name
 * leads to that file still, and its status is what the first check saw. */
static gboolean still_as_read(const stowage_target *file, gboolean final, gpointer data,
                              GError **error)
{
    edit_target *target = data;
    struct stat at_name, now;
    const char *why = NULL;

    if (fstatat(file->dir_fd, file->name, &at_name, AT_SYMLINK_NOFOLLOW) < 0 ||
        !same_file(&at_name, &target->read))
        why = "another file was put in its place";
    else if (fstat(file->file_fd, &now) < 0 || (gsize)now.st_size != target->length)
        why = "another program wrote to it";
    else if (final)
        why = same_status(&now, &target->checked) ? NULL : "another program wrote to it";
    else if (!(same_time(&now.st_mtim, &target->read.st_mtim) &&
               same_time(&now.st_ctim, &target->read.st_ctim) &&
               target->read_at - microseconds(&now.st_mtim) > SETTLED_US &&
               target->read_at - microseconds(&now.st_ctim) > SETTLED_US) &&
             !holds_bytes(file->file_fd, target))
        why = "another program wrote to it";
    if (why == NULL) {
        if (!final)
            target->checked = now;
        return TRUE;
    }
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                "%s: changed during the edit (%s); left as it is", file->label, why);
    return FALSE;
}

/* Whether the file may be edited; says why not. */
static int check_editable(edit_target *target, const char *path, const tool_options *options)
{
    const struct stat *st = &target->read;
    struct statvfs fs;

    /* No option helps there: the file cannot be replaced where it is. */
    if (fstatvfs(target->file.dir_fd, &fs) == 0 && (fs.f_flag & ST_RDONLY)) {
        fprintf(stderr,
                "tagtree: %s: on a read-only file system (%s); left as it was (-o writes the "
                "result elsewhere)\n",
                path, g_strerror(EROFS));
        return EXIT_TROUBLE;
    }
    /* Nor where the new file cannot be made: say so before --force is
     * offered for what it cannot mend. */
    if (faccessat(target->file.dir_fd, ".", W_OK | X_OK, 0) != 0) {
        char *directory = g_path_get_dirname(path);

        fprintf(stderr,
                "tagtree: Cannot replace '%s': the directory '%s' is not writable: %s; left as it "
                "was (-o writes the result elsewhere)\n",
                path, directory, g_strerror(errno));
        g_free(directory);
        return EXIT_TROUBLE;
    }
    if (options->force)
        return TOOL_CARRY_ON;
    if (st->st_nlink > 1) {
        fprintf(stderr,
                "tagtree: %s: has %lu hard links; the edit would reach this name only "
                "(--force to edit it anyway)\n",
                path, (unsigned long)st->st_nlink);
        return EXIT_TROUBLE;
    }
    if ((st->st_mode & 0222) == 0 ||
        faccessat(target->file.dir_fd, target->file.name, W_OK, 0) != 0) {
        fprintf(stderr, "tagtree: %s: read-only; left as it was (--force to edit it anyway)\n",
                path);
        return EXIT_TROUBLE;
    }
    return TOOL_CARRY_ON;
}

/* Opens, locks and checks the file; TOOL_CARRY_ON when it is ready to read. */
static int open_locked(edit_target *target, const char *path, const tool_options *options)
{
    gint64 started = g_get_monotonic_time();
    gboolean told = FALSE;

    for (;;) {
        GError *error = NULL;
        struct stat at_name;
        int status;

        if (!stowage_open_target(path, TRUE, &target->file, &error)) {
            fprintf(stderr, "tagtree: %s\n", error->message);
            g_error_free(error);
            return EXIT_TROUBLE;
        }
        status = tool_lock_file(target->file.file_fd, path, started, options->wait, &told);
        if (status != EXIT_DONE)
            return status;
        /* Another edit may have replaced the file while this one waited:
         * the lock is then on the old file, and the new one is taken. */
        if (fstatat(target->file.dir_fd, target->file.name, &at_name, AT_SYMLINK_NOFOLLOW) == 0 &&
            fstat(target->file.file_fd, &target->read) == 0 && same_file(&at_name, &target->read))
            return check_editable(target, path, options);
        stowage_close_target(&target->file);
    }
}

edit_target *tool_open_target(const char *path, const tool_options *options, char **bytes,
                              gsize *length, int *status)
{
    edit_target *target;

    target = g_new0(edit_target, 1);
    target->file.dir_fd = target->file.file_fd = -1;
    if ((*status = open_locked(target, path, options)) != TOOL_CARRY_ON) {
        tool_release_target(target);
        return NULL;
    }
    target->read_at = g_get_real_time();
    if (!tool_read_descriptor(target->file.file_fd, (gsize)target->read.st_size, &target->bytes,
                              &target->length)) {
        tool_say_unread(path, errno);
        *status = EXIT_TROUBLE;
    } else if (!tool_text_ok(path, target->bytes, target->length)) {
        *status = EXIT_TROUBLE;
    }
    if (*status != TOOL_CARRY_ON) {
        tool_release_target(target);
        return NULL;
    }
    *bytes = target->bytes;
    *length = target->length;
    return target;
}

int tool_commit_target(edit_target *target, const char *bytes, gsize length)
{
    stowage_target *file = &target->file;
    struct sigaction before[G_N_ELEMENTS(ending_signals)];
    GError *error = NULL;
    struct stat after;
    gboolean saved;

    if (length == target->length) {
        char *digest = target->bytes == NULL ? digest_of(bytes, length) : NULL;
        gboolean same = digest != NULL ? strcmp(digest, target->digest) == 0
                                       : memcmp(bytes, target->bytes, length) == 0;

        g_free(digest);
        if (same)
            return EXIT_DONE; /* nothing changes: the file is not touched */
    }
    file->check = still_as_read;
    file->check_data = target;
    catch_signals(before);
    saving = file;
    saved = stowage_replace_target(file, bytes, (gssize)length, &error);
    saving = NULL;
    restore_signals(before);
    if (!saved) {
        fprintf(stderr, "tagtree: %s\n", error->message);
        g_error_free(error);
        return EXIT_TROUBLE;
    }
    tool_saved_with_warning(error);
    /* A process that may not give the file to its owner still saves it,
     * and says that the owner changed. */
    if (fstatat(file->dir_fd, file->name, &after, AT_SYMLINK_NOFOLLOW) == 0 &&
        (after.st_uid != target->read.st_uid || after.st_gid != target->read.st_gid))
        fprintf(stderr,
                "tagtree: %s: saved, but owned by %lu:%lu now instead of %lu:%lu "
                "(this process may not give files away)\n",
                file->label, (unsigned long)after.st_uid, (unsigned long)after.st_gid,
                (unsigned long)target->read.st_uid, (unsigned long)target->read.st_gid);
    return EXIT_DONE;
}

void tool_saved_with_warning(GError *warning)
{
    if (warning == NULL)
        return;
    fprintf(stderr, "tagtree: warning: %s\n", warning->message);
    g_error_free(warning);
}

void tool_target_forget_bytes(edit_target *target)
{
    if (target->bytes == NULL)
        return;
    target->digest = digest_of(target->bytes, target->length);
    g_clear_pointer(&target->bytes, g_free);
}

void tool_release_target(edit_target *target)
{
    if (target == NULL)
        return;
    stowage_close_target(&target->file); /* and so the lock */
    g_free(target->bytes);
    g_free(target->digest);
    g_free(target);
}
