/* Durable file replacement: temporary file, fsync, rename, directory fsync. */
#include "stowage.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

/* Longest piece of the target's base name used in a temporary name, so the
 * name with its prefix and suffix stays within NAME_MAX. */
#define TEMP_BASE_MAX 200
/* Largest single write, which keeps the count within a 32-bit ssize_t. */
#define WRITE_CHUNK_MAX (1u << 30)
/* Symbolic links followed before the name is taken as the target, as the
 * kernel's own bound on a path lookup. */
#define LINK_HOPS_MAX 40

static void set_errno_error(GError **error, int saved_errno, const char *format,
                            const char *filename)
{
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved_errno), format, filename,
                g_strerror(saved_errno));
}

/* A fresh pseudo-random word per call; uniqueness itself comes from
 * O_EXCL. No GLib random source here: it would open files of its own. */
static guint64 next_name_seed(void)
{
    static gint counter; /* saves may run on several threads at once */
    guint64 count = (guint64)(guint)g_atomic_int_add(&counter, 1) + 1;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    guint64 x = ((guint64)now.tv_sec * 1000000000u + (guint64)now.tv_nsec) ^
                ((guint64)getpid() << 32) ^ (count * 0x9e3779b97f4a7c15u);
    /* splitmix64 finalizer */
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9u;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebu;
    x ^= x >> 31;
    return x;
}

/* Creates "<dir>/.<base>.XXXXXXXX.tmp" exclusively; on success *temp_path
 * holds the name (caller frees) and the descriptor is returned. */
static int create_temp_file(const char *dir, const char *base, char **temp_path)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    size_t base_len = strlen(base);
    if (base_len > TEMP_BASE_MAX)
        base_len = TEMP_BASE_MAX;
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[9];
        guint64 seed = next_name_seed();
        for (int i = 0; i < 8; i++, seed /= 36)
            suffix[i] = digits[seed % 36];
        suffix[8] = '\0';
        char *path = g_strdup_printf("%s/.%.*s.%s.tmp", dir, (int)base_len, base, suffix);
        int fd;
        do
            fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            *temp_path = path;
            return fd;
        }
        int saved = errno;
        g_free(path);
        if (saved != EEXIST) {
            errno = saved;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

/* Writes all of contents, resuming after short writes and interruptions. */
static gboolean write_all(int fd, const gchar *contents, gsize length)
{
    while (length > 0) {
        size_t chunk = length < WRITE_CHUNK_MAX ? length : WRITE_CHUNK_MAX;
        ssize_t written = write(fd, contents, chunk);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return FALSE;
        }
        if (written == 0) {
            /* A regular file that takes nothing is full. */
            errno = ENOSPC;
            return FALSE;
        }
        contents += written;
        length -= (gsize)written;
    }
    return TRUE;
}

static int fsync_retrying(int fd)
{
    int rc;
    do
        rc = fsync(fd);
    while (rc < 0 && errno == EINTR);
    return rc;
}

/* The file a name stands for: symbolic links are followed (a relative one
 * from its own directory), so the rename replaces the file they name and
 * the links stay. A name that does not exist, or a link to a missing
 * file, is returned as it is, to be created. Null with errno set on a
 * loop or a link that cannot be read. */
static char *follow_links(const char *filename)
{
    char *path = g_strdup(filename);
    for (int hop = 0; hop <= LINK_HOPS_MAX; hop++) {
        struct stat st;
        if (lstat(path, &st) < 0 || !S_ISLNK(st.st_mode))
            return path;
        if (hop == LINK_HOPS_MAX)
            break;
        size_t size = (size_t)st.st_size > 0 ? (size_t)st.st_size + 1 : 256;
        char *link = g_malloc(size);
        ssize_t got = readlink(path, link, size);
        if (got < 0 || (size_t)got >= size) {
            int saved = got < 0 ? errno : ENAMETOOLONG; /* changed under us */
            g_free(link);
            g_free(path);
            errno = saved;
            return NULL;
        }
        link[got] = '\0';
        char *next;
        if (link[0] == '/') {
            next = link;
        } else {
            char *dir = g_path_get_dirname(path);
            next = g_build_filename(dir, link, NULL);
            g_free(dir);
            g_free(link);
        }
        g_free(path);
        path = next;
    }
    g_free(path);
    errno = ELOOP;
    return NULL;
}

/* An attribute the file system or the process cannot carry over (no xattr
 * support, a namespace reserved to privileged processes) is skipped. */
static gboolean xattr_skippable(int error_number)
{
    return error_number == ENOTSUP || error_number == EOPNOTSUPP || error_number == EPERM ||
           error_number == EACCES;
}

/* The names of path's extended attributes, each NUL-terminated, in one
 * block of *size bytes; *names stays null when there are none or the file
 * system has none. FALSE with errno set when they cannot be read. */
static gboolean list_xattrs(const char *path, char **names, ssize_t *size)
{
    *names = NULL;
    *size = 0;
    for (;;) {
        ssize_t need = listxattr(path, NULL, 0);
        if (need <= 0)
            return need == 0 || xattr_skippable(errno);
        char *list = g_malloc((gsize)need);
        ssize_t got = listxattr(path, list, (size_t)need);
        if (got > 0) {
            *names = list;
            *size = got;
            return TRUE;
        }
        int saved = errno;
        g_free(list);
        if (got == 0 || saved != ERANGE) /* ERANGE: the list grew meanwhile */
            return got == 0 || xattr_skippable(saved);
    }
}

/* Gives fd the extended attributes of path (POSIX ACLs and security labels
 * are stored as such). Attributes that cannot be carried are skipped; any
 * other failure fails with errno set. */
static gboolean copy_xattrs(const char *path, const char *names, ssize_t size, int fd)
{
    for (const char *name = names; name < names + size; name += strlen(name) + 1) {
        ssize_t need = getxattr(path, name, NULL, 0);
        if (need < 0) {
            if (errno == ENODATA || xattr_skippable(errno))
                continue; /* removed meanwhile, or not ours to read */
            return FALSE;
        }
        char *value = g_malloc((gsize)need + 1);
        ssize_t got = getxattr(path, name, value, (size_t)need);
        int rc = got < 0 ? -1 : fsetxattr(fd, name, value, (size_t)got, 0);
        int saved = errno;
        g_free(value);
        if (rc < 0 && !(saved == ENODATA || xattr_skippable(saved))) {
            errno = saved;
            return FALSE;
        }
    }
    return TRUE;
}

/* A new file may inherit an access ACL from its directory's default ACL,
 * which could grant more than the file being replaced did; it goes unless
 * the old file had one too (copied over it). */
static gboolean drop_inherited_acl(int fd, const char *names, ssize_t size)
{
    static const char acl[] = "system.posix_acl_access";
    for (const char *name = names; name && name < names + size; name += strlen(name) + 1)
        if (strcmp(name, acl) == 0)
            return TRUE;
    return fremovexattr(fd, acl) == 0 || errno == ENODATA || xattr_skippable(errno);
}

/* Makes the rename itself durable. */
static gboolean sync_directory(const char *dir)
{
    int fd;
    do
        fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return FALSE;
    if (fsync_retrying(fd) < 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return FALSE;
    }
    close(fd);
    return TRUE;
}

STOWAGE_API gboolean stowage_set_file_contents_with_sync(const gchar *filename,
                                                         const gchar *contents, gssize length,
                                                         GError **error)
{
    if (!filename || !*filename) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "Cannot save a file without a name");
        return FALSE;
    }
    if (length < 0)
        length = contents ? (gssize)strlen(contents) : 0;
    if (!contents && length > 0) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "No contents given for '%s'",
                    filename);
        return FALSE;
    }

    char *target_path = follow_links(filename);
    if (!target_path) {
        set_errno_error(error, errno, "Cannot follow the symbolic link '%s': %s", filename);
        return FALSE;
    }
    struct stat target;
    gboolean keep_identity = FALSE;
    if (stat(target_path, &target) == 0) {
        if (S_ISDIR(target.st_mode)) {
            set_errno_error(error, EISDIR, "Cannot replace '%s': %s", filename);
            g_free(target_path);
            return FALSE;
        }
        keep_identity = S_ISREG(target.st_mode);
    }

    char *dir = g_path_get_dirname(target_path);
    char *base = g_path_get_basename(target_path);
    char *temp_path = NULL;
    ssize_t xattrs_size = 0;
    char *xattrs = NULL;
    gboolean ok = FALSE;
    int fd = -1;
    if (keep_identity && !list_xattrs(target_path, &xattrs, &xattrs_size)) {
        set_errno_error(error, errno, "Cannot read the extended attributes of '%s': %s", filename);
        goto out;
    }
    fd = create_temp_file(dir, base, &temp_path);
    if (fd < 0) {
        set_errno_error(error, errno, "Cannot create a temporary file for '%s': %s", filename);
        goto out;
    }
    /* Owner and group first, as changing them may clear set-id bits. A
     * process that may not give the file away still saves it, owned by
     * itself: the caller can tell by comparing the owner afterwards. */
    if (keep_identity && fchown(fd, target.st_uid, target.st_gid) < 0 && errno != EPERM &&
        errno != EINVAL) {
        set_errno_error(error, errno, "Cannot give the new contents of '%s' its owner: %s",
                        filename);
        goto fail_open;
    }
    if (keep_identity && fchmod(fd, target.st_mode & 0777) < 0) {
        set_errno_error(error, errno, "Cannot give the new contents of '%s' its permissions: %s",
                        filename);
        goto fail_open;
    }
    /* After the mode: an access ACL sets the group bits to its mask. */
    if (keep_identity && (!drop_inherited_acl(fd, xattrs, xattrs_size) ||
                          (xattrs && !copy_xattrs(target_path, xattrs, xattrs_size, fd)))) {
        set_errno_error(error, errno,
                        "Cannot give the new contents of '%s' its extended attributes: %s",
                        filename);
        goto fail_open;
    }
    if (!write_all(fd, contents, (gsize)length)) {
        set_errno_error(error, errno, "Cannot write the new contents of '%s': %s", filename);
        goto fail_open;
    }
    if (fsync_retrying(fd) < 0) {
        set_errno_error(error, errno, "Cannot flush the new contents of '%s' to storage: %s",
                        filename);
        goto fail_open;
    }
    /* The descriptor is gone even when close fails, which on network file
     * systems may mean lost data. */
    if (close(fd) < 0) {
        set_errno_error(error, errno, "Cannot write the new contents of '%s': %s", filename);
        goto fail_closed;
    }
    if (rename(temp_path, target_path) < 0) {
        set_errno_error(error, errno, "Cannot replace '%s' with its new contents: %s", filename);
        goto fail_closed;
    }
    if (!sync_directory(dir)) {
        set_errno_error(error, errno,
                        "Replaced '%s', but cannot flush its directory to storage: %s", filename);
        goto out;
    }
    ok = TRUE;
    goto out;

fail_open:
    close(fd);
fail_closed:
    unlink(temp_path);
out:
    g_free(xattrs);
    g_free(target_path);
    g_free(temp_path);
    g_free(base);
    g_free(dir);
    return ok;
}
