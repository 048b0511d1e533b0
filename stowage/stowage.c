/* SPDX-License-Identifier: MIT */
/* Durable file replacement: temporary file, fsync, rename, directory fsync. */
#include "stowage.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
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
/* Times the name is resolved again when it changes while being looked at. */
#define RESOLVE_TRIES_MAX 8
/* The extended attribute that holds a file's access ACL. */
#define ACL_NAME "system.posix_acl_access"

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

/* Puts a fresh ".<name>.XXXXXXXX.tmp" into target->temp_name. */
static void choose_temp_name(stowage_target *target)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    size_t base_len = strlen(target->name);
    if (base_len > TEMP_BASE_MAX)
        base_len = TEMP_BASE_MAX;
    char suffix[9];
    guint64 seed = next_name_seed();
    for (int i = 0; i < 8; i++, seed /= 36)
        suffix[i] = digits[seed % 36];
    suffix[8] = '\0';
    snprintf(target->temp_name, sizeof target->temp_name, ".%.*s.%s.tmp", (int)base_len,
             target->name, suffix);
}

/* Gives the temporary file a fresh name in the target's directory: creates
 * a named file exclusively (unnamed_fd < 0) or links the unnamed file
 * unnamed_fd there. The name is marked as taken before it exists, so a
 * signal handler never misses it. The file's descriptor, or -1 with errno
 * set. */
static int take_temp_name(stowage_target *target, int unnamed_fd, mode_t mode)
{
    char self[32];
    if (unnamed_fd >= 0)
        snprintf(self, sizeof self, "/proc/self/fd/%d", unnamed_fd);
    for (int attempt = 0; attempt < 100; attempt++) {
        choose_temp_name(target);
        target->temp_named = 1;
        int fd;
        if (unnamed_fd >= 0) {
            fd = linkat(AT_FDCWD, self, target->dir_fd, target->temp_name, AT_SYMLINK_FOLLOW) == 0
                     ? unnamed_fd
                     : -1;
        } else {
            do
                fd = openat(target->dir_fd, target->temp_name,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            while (fd < 0 && errno == EINTR);
        }
        if (fd >= 0)
            return fd;
        int saved = errno;
        target->temp_named = 0;
        if (saved != EEXIST) {
            errno = saved;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

/* An unnamed temporary file in the target's directory, or -1 with errno
 * set. *unsupported is set when the file system (or the kernel) has none,
 * or when it could not be named later because /proc is missing. */
static int create_unnamed_temp(stowage_target *target, mode_t mode, gboolean *unsupported)
{
    *unsupported = access("/proc/self/fd", X_OK) != 0;
    if (*unsupported)
        return -1;
    int fd;
    do
        fd = openat(target->dir_fd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    /* EISDIR and EINVAL: a kernel or an emulator without O_TMPFILE. */
    *unsupported = fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL);
    return fd;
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

/* Whether the process may follow the link at path (status link_st) as
 * the kernel's protected_symlinks rule allows, whether or not that rule is
 * switched on: in a sticky directory that anyone may write, only a link of
 * the process's own user or of the directory's owner is followed. */
static gboolean may_follow(const char *path, const struct stat *link_st)
{
    if (link_st->st_uid == geteuid())
        return TRUE;
    char *dir = g_path_get_dirname(path);
    struct stat dir_st;
    gboolean known = stat(dir, &dir_st) == 0;
    g_free(dir);
    if (!known)
        return FALSE;
    const mode_t shared = S_ISVTX | S_IWOTH;
    return (dir_st.st_mode & shared) != shared || dir_st.st_uid == link_st->st_uid;
}

/* Why follow_links refused a link. */
typedef enum {
    link_unreadable, /* errno says why */
    link_protected,  /* another user's link in a shared sticky directory */
    link_dangling,   /* another user's link to a file yet to be made */
} link_refusal;

/* The file a name stands for: symbolic links are followed (a relative one
 * from its own directory), so the rename replaces the file they name and
 * the links stay. A name that does not exist, or a link to a missing
 * file, is returned as it is, to be created, except through a link of
 * another user: the file made would belong to someone the link's owner
 * did not choose. Null with *refusal set (and errno for
 * link_unreadable: a loop, or a link that cannot be read). */
static char *follow_links(const char *filename, link_refusal *refusal)
{
    char *path = g_strdup(filename);
    gboolean foreign = FALSE; /* a link of another user was followed */
    *refusal = link_unreadable;
    for (int hop = 0; hop <= LINK_HOPS_MAX; hop++) {
        struct stat st;
        if (lstat(path, &st) < 0) {
            if (errno == ENOENT && foreign) {
                *refusal = link_dangling;
                break;
            }
            return path;
        }
        if (!S_ISLNK(st.st_mode))
            return path;
        if (hop == LINK_HOPS_MAX) {
            errno = ELOOP;
            break;
        }
        if (!may_follow(path, &st)) {
            *refusal = link_protected;
            break;
        }
        foreign = foreign || st.st_uid != geteuid();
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
    if (*refusal != link_unreadable)
        errno = EACCES;
    return NULL;
}

/* Where the target's extended attributes are read: its open descriptor,
 * or its resolved path. */
typedef struct {
    int fd;
    const char *path;
} xattr_source;

static ssize_t source_listxattr(const xattr_source *source, char *list, size_t size)
{
    return source->fd >= 0 ? flistxattr(source->fd, list, size)
                           : listxattr(source->path, list, size);
}

static ssize_t source_getxattr(const xattr_source *source, const char *name, void *value,
                               size_t size)
{
    return source->fd >= 0 ? fgetxattr(source->fd, name, value, size)
                           : getxattr(source->path, name, value, size);
}

/* An attribute the file system or the process cannot carry over (no xattr
 * support, a namespace reserved to privileged processes) is skipped. */
static gboolean xattr_skippable(int error_number)
{
    return error_number == ENOTSUP || error_number == EOPNOTSUPP || error_number == EPERM ||
           error_number == EACCES;
}

/* The names of the source's extended attributes, each NUL-terminated, in
 * one block of *size bytes; *names stays null when there are none or the
 * file system has none. FALSE with errno set when they cannot be read. */
static gboolean list_xattrs(const xattr_source *source, char **names, ssize_t *size)
{
    *names = NULL;
    *size = 0;
    for (;;) {
        ssize_t need = source_listxattr(source, NULL, 0);
        if (need <= 0)
            return need == 0 || xattr_skippable(errno);
        char *list = g_malloc((gsize)need);
        ssize_t got = source_listxattr(source, list, (size_t)need);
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

/* Gives fd the source's extended attributes (POSIX ACLs and security
 * labels are stored as such) but the access ACL, which copy_acl gives
 * (*has_acl tells whether there is one).
 * Attributes that cannot be carried are skipped; any other failure fails
 * with errno set. */
static gboolean copy_xattrs(const xattr_source *source, const char *names, ssize_t size, int fd,
                            gboolean *has_acl)
{
    *has_acl = FALSE;
    for (const char *name = names; name < names + size; name += strlen(name) + 1) {
        if (strcmp(name, ACL_NAME) == 0) {
            *has_acl = TRUE;
            continue;
        }
        ssize_t need = source_getxattr(source, name, NULL, 0);
        if (need < 0) {
            if (errno == ENODATA || xattr_skippable(errno))
                continue; /* removed meanwhile, or not ours to read */
            return FALSE;
        }
        char *value = g_malloc((gsize)need + 1);
        ssize_t got = source_getxattr(source, name, value, (size_t)need);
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

/* Adds a sentence to the warning of a save that succeeds. */
static void G_GNUC_PRINTF(3, 4)
    add_warning(GError **warning, GFileError code, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = g_strdup_vprintf(format, args);
    va_end(args);
    if (!*warning) {
        *warning = g_error_new_literal(G_FILE_ERROR, code, text);
    } else {
        char *joined = g_strconcat((*warning)->message, "; ", text, NULL);
        g_free((*warning)->message);
        (*warning)->message = joined;
    }
    g_free(text);
}

/* The access ACL as the kernel stores it: a version word, then entries of
 * tag and permissions (16 bits each) and id (32 bits), all little-endian
 * whatever the processor, in the order of the tags' values. */
enum {
    acl_version = 2,
    acl_header_size = 4,
    acl_entry_size = 8,
    acl_tag_user_obj = 0x01,
    acl_tag_user = 0x02,
    acl_tag_group_obj = 0x04,
    acl_tag_group = 0x08,
    acl_tag_mask = 0x10,
    acl_tag_other = 0x20,
};

static guint32 get_le(const unsigned char *p, int bytes)
{
    guint32 value = 0;
    for (int i = bytes - 1; i >= 0; i--)
        value = value << 8 | p[i];
    return value;
}

static void put_le(unsigned char *p, guint32 value, int bytes)
{
    for (int i = 0; i < bytes; i++, value >>= 8)
        p[i] = (unsigned char)value;
}

/* The access ACL acl (size bytes) of a file whose owning group was
 * old_group, fitted to a copy whose owning group is group: the owning
 * group's entry (group::) grants that group what the old file granted it,
 * through a named entry (within the mask) or else as others; the old group
 * keeps what it had, as a named entry; every other entry stays. A new
 * block in *fitted (*fitted_size bytes); null in *fitted when the ACL
 * holds nothing beyond the permission bits (no mask), which then apply as
 * cut. FALSE when acl is not an ACL in the form above. */
static gboolean fit_acl(const unsigned char *acl, size_t size, guint32 old_group, guint32 group,
                        unsigned char **fitted, size_t *fitted_size)
{
    *fitted = NULL;
    *fitted_size = 0;
    if (size < acl_header_size || (size - acl_header_size) % acl_entry_size != 0 ||
        get_le(acl, 4) != acl_version)
        return FALSE;
    const unsigned char *entries = acl + acl_header_size;
    const size_t count = (size - acl_header_size) / acl_entry_size;
    guint32 last_tag = 0, mask = 0, other = 0, group_obj = 0, new_named = 0;
    unsigned owner_entries = 0, group_entries = 0, other_entries = 0, mask_entries = 0;
    gboolean named = FALSE, old_group_named = FALSE, group_named = FALSE;
    for (size_t i = 0; i < count; i++) {
        const unsigned char *e = entries + i * acl_entry_size;
        guint32 tag = get_le(e, 2), perm = get_le(e + 2, 2), id = get_le(e + 4, 4);
        if (perm & ~7u || tag < last_tag)
            return FALSE;
        last_tag = tag;
        switch (tag) {
        case acl_tag_user_obj:
            owner_entries++;
            break;
        case acl_tag_user:
            named = TRUE;
            break;
        case acl_tag_group_obj:
            group_entries++;
            group_obj = perm;
            break;
        case acl_tag_group:
            named = TRUE;
            old_group_named = old_group_named || id == old_group;
            if (id == group) {
                group_named = TRUE;
                new_named = perm;
            }
            break;
        case acl_tag_mask:
            mask_entries++;
            mask = perm;
            break;
        case acl_tag_other:
            other_entries++;
            other = perm;
            break;
        default:
            return FALSE;
        }
    }
    if (owner_entries != 1 || group_entries != 1 || other_entries != 1 || mask_entries > 1 ||
        (named && !mask_entries))
        return FALSE;
    if (!mask_entries)
        return TRUE;
    const guint32 granted = group_named ? new_named & mask : other;
    *fitted_size = size + (old_group_named ? 0 : acl_entry_size);
    unsigned char *out = g_malloc(*fitted_size);
    memcpy(out, acl, acl_header_size);
    unsigned char *to = out + acl_header_size;
    gboolean placed = old_group_named;
    for (size_t i = 0; i < count; i++) {
        const unsigned char *e = entries + i * acl_entry_size;
        guint32 tag = get_le(e, 2);
        if (!placed &&
            (tag > acl_tag_group || (tag == acl_tag_group && get_le(e + 4, 4) > old_group))) {
            put_le(to, acl_tag_group, 2);
            put_le(to + 2, group_obj, 2);
            put_le(to + 4, old_group, 4);
            to += acl_entry_size;
            placed = TRUE;
        }
        memcpy(to, e, acl_entry_size);
        if (tag == acl_tag_group_obj)
            put_le(to + 2, granted, 2);
        to += acl_entry_size;
    }
    *fitted = out;
    return TRUE;
}

/* Gives fd the source's access ACL, if it has one. When the copy's owning
 * group may not be the source's (group_changed) and is not, the ACL is
 * fitted to it; one that cannot be fitted is left out, the permission
 * bits as cut applying alone, and *warning says so. An ACL that cannot be
 * carried is skipped; any other failure fails with errno set. */
static gboolean copy_acl(const xattr_source *source, int fd, const struct stat *old,
                         gboolean group_changed, const char *label, GError **warning)
{
    ssize_t need = source_getxattr(source, ACL_NAME, NULL, 0);
    if (need < 0)
        return errno == ENODATA || xattr_skippable(errno);
    unsigned char *value = g_malloc((gsize)need + 1);
    ssize_t got = source_getxattr(source, ACL_NAME, value, (size_t)need);
    if (got < 0) {
        int saved = errno;
        g_free(value);
        errno = saved;
        return saved == ENODATA || xattr_skippable(saved);
    }
    const unsigned char *acl = value;
    size_t acl_size = (size_t)got;
    unsigned char *fitted = NULL;
    const char *why = NULL;
    struct stat now = {0};
    if (group_changed && fstat(fd, &now) < 0) {
        int saved = errno;
        g_free(value);
        errno = saved;
        return FALSE;
    }
    if (group_changed && now.st_gid != old->st_gid) {
        if (!fit_acl(value, acl_size, (guint32)old->st_gid, (guint32)now.st_gid, &fitted,
                     &acl_size))
            why = "its form is unknown";
        else if (!fitted)
            acl = NULL; /* the permission bits hold it all */
        else
            acl = fitted;
    }
    gboolean ok = TRUE;
    if (acl && !why && fsetxattr(fd, ACL_NAME, acl, acl_size, 0) < 0) {
        int saved = errno;
        if (fitted && saved == EINVAL)
            why = g_strerror(saved); /* refused as fitted */
        else if (!xattr_skippable(saved))
            ok = FALSE;
        errno = saved;
    }
    if (why)
        add_warning(warning, G_FILE_ERROR_FAILED,
                    "Replaced '%s' without its ACL, which could not be fitted to its new group "
                    "%lu (%s): its permission bits alone apply",
                    label, (unsigned long)now.st_gid, why);
    int saved = errno;
    g_free(fitted);
    g_free(value);
    errno = saved;
    return ok;
}

/* A new file may inherit an access ACL from its directory's default ACL,
 * which could grant more than the file being replaced does once the mode
 * widens its mask; it goes before anything else (the target's own ACL is
 * copied later). */
static gboolean drop_inherited_acl(int fd)
{
    return fremovexattr(fd, ACL_NAME) == 0 || errno == ENODATA || xattr_skippable(errno);
}

/* Gives fd the target's owner and group. A process that may not give a
 * file away keeps it, in the target's group where it is a member;
 * *group_kept tells whether the group is the target's. */
static gboolean give_owner(int fd, const struct stat *target, gboolean *group_kept)
{
    *group_kept = TRUE;
    if (fchown(fd, target->st_uid, target->st_gid) == 0)
        return TRUE;
    if (errno != EPERM && errno != EINVAL)
        return FALSE;
    if (fchown(fd, (uid_t)-1, target->st_gid) == 0)
        return TRUE;
    if (errno != EPERM && errno != EINVAL)
        return FALSE;
    *group_kept = FALSE;
    return TRUE;
}

static const char *file_kind(mode_t mode)
{
    if (S_ISCHR(mode))
        return "character device";
    if (S_ISBLK(mode))
        return "block device";
    if (S_ISFIFO(mode))
        return "FIFO";
    if (S_ISSOCK(mode))
        return "socket";
    return "special file";
}

static void clear_target(stowage_target *target)
{
    memset(target, 0, sizeof *target);
    target->dir_fd = -1;
    target->file_fd = -1;
}

void stowage_close_target(stowage_target *target)
{
    if (target->file_fd >= 0)
        close(target->file_fd);
    if (target->dir_fd >= 0)
        close(target->dir_fd);
    g_free(target->label);
    g_free(target->dir);
    g_free(target->name);
    clear_target(target);
}

/* One look at the name: TRUE when it is settled (FALSE with *error set on
 * failure), FALSE with *error unset when it changed and must be resolved
 * again. */
static gboolean resolve_once(const gchar *filename, gboolean open_file, stowage_target *target,
                             GError **error)
{
    link_refusal refusal;
    char *path = follow_links(filename, &refusal);
    if (!path) {
        static const char *const formats[] = {
            [link_unreadable] = "Cannot follow the symbolic link '%s': %s",
            [link_protected] = ("Cannot follow the symbolic link '%s', which belongs to "
                                "neither this user nor the owner of the shared sticky "
                                "directory that holds it: %s"),
            [link_dangling] = ("Cannot follow the symbolic link '%s' of another user to a "
                               "file that does not exist yet: %s"),
        };
        set_errno_error(error, errno, formats[refusal], filename);
        return FALSE;
    }
    if (g_str_has_suffix(path, "/")) { /* a link to "NAME/" names a directory too */
        g_free(path);
        set_errno_error(error, EISDIR, "Cannot replace '%s': %s", filename);
        return FALSE;
    }
    target->dir = g_path_get_dirname(path);
    target->name = g_path_get_basename(path);
    g_free(path);
    int fd;
    do
        fd = open(target->dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EACCES) {
        /* Searchable but not readable: only the flush is lost. */
        fd = open(target->dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
        target->dir_unreadable = fd >= 0;
    }
    if (fd < 0) {
        set_errno_error(error, errno, "Cannot open the directory of '%s': %s", filename);
        return FALSE;
    }
    target->dir_fd = fd;
    if (fstatat(target->dir_fd, target->name, &target->st, AT_SYMLINK_NOFOLLOW) < 0) {
        if (errno != ENOENT) {
            set_errno_error(error, errno, "Cannot look at '%s': %s", filename);
            return FALSE;
        }
        if (open_file) {
            set_errno_error(error, ENOENT, "Cannot open '%s': %s", filename);
            return FALSE;
        }
        return TRUE; /* a new file */
    }
    if (S_ISLNK(target->st.st_mode))
        return FALSE; /* made a link since it was followed */
    if (S_ISDIR(target->st.st_mode)) {
        set_errno_error(error, EISDIR, "Cannot replace '%s': %s", filename);
        return FALSE;
    }
    if (!S_ISREG(target->st.st_mode)) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL,
                    "Cannot replace '%s': it is a %s, not a regular file", filename,
                    file_kind(target->st.st_mode));
        return FALSE;
    }
    target->exists = TRUE;
    if (!open_file)
        return TRUE;
    do
        fd = openat(target->dir_fd, target->name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == ELOOP || errno == ENOENT))
        return FALSE; /* replaced meanwhile */
    if (fd < 0) {
        set_errno_error(error, errno, "Cannot open '%s': %s", filename);
        return FALSE;
    }
    target->file_fd = fd;
    struct stat opened;
    if (fstat(fd, &opened) < 0) {
        set_errno_error(error, errno, "Cannot look at '%s': %s", filename);
        return FALSE;
    }
    if (opened.st_dev != target->st.st_dev || opened.st_ino != target->st.st_ino)
        return FALSE;
    return TRUE;
}

gboolean stowage_open_target(const gchar *filename, gboolean open_file, stowage_target *target,
                             GError **error)
{
    clear_target(target);
    if (!filename || !*filename) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "Cannot save a file without a name");
        return FALSE;
    }
    /* "NAME/" names a directory, whatever NAME is now. */
    if (filename[strlen(filename) - 1] == '/') {
        set_errno_error(error, EISDIR, "Cannot replace '%s': %s", filename);
        return FALSE;
    }
    for (int attempt = 0; attempt < RESOLVE_TRIES_MAX; attempt++) {
        GError *failure = NULL;
        if (resolve_once(filename, open_file, target, &failure)) {
            target->label = g_strdup(filename);
            return TRUE;
        }
        stowage_close_target(target);
        if (failure) {
            g_propagate_error(error, failure);
            return FALSE;
        }
    }
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_AGAIN,
                "Cannot replace '%s': it keeps being replaced", filename);
    return FALSE;
}

/* Removes the temporary file's name, if it has one. */
static void remove_temp_name(stowage_target *target)
{
    if (target->temp_named) {
        unlinkat(target->dir_fd, target->temp_name, 0);
        target->temp_named = 0;
    }
}

/* Runs the caller's check, if any: before the temporary file gets a name
 * (final FALSE), and just before the rename (final TRUE). */
static gboolean run_check(stowage_target *target, gboolean final, GError **error)
{
    return !target->check || target->check(target, final, target->check_data, error);
}

/* Gives the unnamed file fd the target's own name, when there is no
 * target yet: TRUE when done, FALSE (errno set) when it fails; EEXIST
 * means the name was taken meanwhile. */
static gboolean link_as_target(stowage_target *target, int fd)
{
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, target->dir_fd, target->name, AT_SYMLINK_FOLLOW) == 0;
}

/* One replacement of a target's contents, as its steps hand it on. */
typedef struct {
    stowage_target *target;
    const char *label;
    struct stat identity;   /* owner, group and mode the new contents take */
    gboolean keep_identity; /* the target exists: its identity is carried */
    char *resolved;         /* the target's path, for its extended attributes */
    xattr_source source;
    char *xattrs; /* the names of its extended attributes, or null */
    ssize_t xattrs_size;
    GError *warning; /* what a successful replacement reports */
    int fd;          /* the temporary file, or -1 */
    gboolean unnamed;
    gboolean in_place; /* the temporary file took the target's own name */
} replacement;

/* The identity of the target as it is now, and the names of its extended
 * attributes. */
static gboolean capture_identity(replacement *r, GError **error)
{
    stowage_target *target = r->target;
    r->identity = target->st;
    r->keep_identity = target->exists;
    if (target->file_fd >= 0 && fstat(target->file_fd, &r->identity) < 0) {
        set_errno_error(error, errno, "Cannot look at '%s': %s", r->label);
        return FALSE;
    }
    r->resolved = g_build_filename(target->dir, target->name, NULL);
    r->source = (xattr_source){target->file_fd, r->resolved};
    if (r->keep_identity && !list_xattrs(&r->source, &r->xattrs, &r->xattrs_size)) {
        set_errno_error(error, errno, "Cannot read the extended attributes of '%s': %s", r->label);
        return FALSE;
    }
    return TRUE;
}

/* The temporary file, without a name where the system allows it. */
static gboolean create_temp_file(replacement *r, GError **error)
{
    stowage_target *target = r->target;
    /* Private until it has the target's identity; a new file is made as
     * any new file, the umask and the directory's default ACL applying. */
    mode_t create_mode = r->keep_identity ? 0600 : 0666;
    gboolean unsupported;
    r->fd = create_unnamed_temp(target, create_mode, &unsupported);
    r->unnamed = r->fd >= 0;
    if (r->fd < 0 && unsupported) {
        /* The name comes with the file: whatever may take time is done
         * before it exists. */
        if (!run_check(target, FALSE, error))
            return FALSE;
        r->fd = take_temp_name(target, -1, create_mode);
    }
    if (r->fd < 0) {
        int saved = errno;
        if (saved == EACCES || saved == EPERM || saved == EROFS) {
            g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved),
                        "Cannot replace '%s': the directory '%s' is not writable: %s", r->label,
                        target->dir, g_strerror(saved));
        } else {
            set_errno_error(error, saved, "Cannot create a temporary file for '%s': %s", r->label);
        }
        return FALSE;
    }
    return TRUE;
}

/* The target's owner, group, mode, extended attributes and ACL, given to
 * the temporary file. */
static gboolean transfer_identity(replacement *r, GError **error)
{
    const char *label = r->label;
    int fd = r->fd;
    if (!r->keep_identity)
        return TRUE;
    gboolean group_kept;
    if (!drop_inherited_acl(fd)) {
        set_errno_error(error, errno,
                        "Cannot give the new contents of '%s' its extended attributes: %s", label);
        return FALSE;
    }
    /* Owner and group before the mode, as changing them may clear set-id
     * bits. */
    if (!give_owner(fd, &r->identity, &group_kept)) {
        set_errno_error(error, errno, "Cannot give the new contents of '%s' its owner: %s", label);
        return FALSE;
    }
    mode_t mode = r->identity.st_mode & 0777;
    if (!group_kept) {
        /* Another group: it gets no more than others did, and others,
         * among them the old group now, no more than that group did. */
        const mode_t both = (mode >> 3) & mode & 07;
        mode = (mode & 0700) | both << 3 | both;
    }
    if (fchmod(fd, mode) < 0) {
        set_errno_error(error, errno, "Cannot give the new contents of '%s' its permissions: %s",
                        label);
        return FALSE;
    }
    /* After the mode: an access ACL sets the group bits to its mask. */
    gboolean has_acl = FALSE;
    if (r->xattrs &&
        (!copy_xattrs(&r->source, r->xattrs, r->xattrs_size, fd, &has_acl) ||
         (has_acl && !copy_acl(&r->source, fd, &r->identity, !group_kept, label, &r->warning)))) {
        set_errno_error(error, errno,
                        "Cannot give the new contents of '%s' its extended attributes: %s", label);
        return FALSE;
    }
    return TRUE;
}

static gboolean write_and_flush(replacement *r, const gchar *contents, gsize length, GError **error)
{
    if (!write_all(r->fd, contents, length)) {
        set_errno_error(error, errno, "Cannot write the new contents of '%s': %s", r->label);
        return FALSE;
    }
    if (fsync_retrying(r->fd) < 0) {
        set_errno_error(error, errno, "Cannot flush the new contents of '%s' to storage: %s",
                        r->label);
        return FALSE;
    }
    return TRUE;
}

/* A name for an unnamed temporary file, once the check has passed: a new
 * file takes its own at once; a target is replaced through a temporary
 * name, which it holds only for the next few calls. */
static gboolean name_temp_file(replacement *r, GError **error)
{
    stowage_target *target = r->target;
    if (!r->unnamed)
        return TRUE;
    if (!run_check(target, FALSE, error))
        return FALSE;
    if (!r->keep_identity) {
        if (!run_check(target, TRUE, error))
            return FALSE;
        r->in_place = link_as_target(target, r->fd);
        if (!r->in_place && errno != EEXIST) {
            set_errno_error(error, errno, "Cannot create '%s': %s", r->label);
            return FALSE;
        }
    }
    if (!r->in_place && take_temp_name(target, r->fd, 0) < 0) {
        set_errno_error(error, errno, "Cannot create a temporary file for '%s': %s", r->label);
        return FALSE;
    }
    return TRUE;
}

/* The descriptor is gone even when close fails, which on network file
 * systems may mean lost data. */
static gboolean close_temp_file(replacement *r, GError **error)
{
    int closed = close(r->fd);
    r->fd = -1;
    if (closed < 0) {
        set_errno_error(error, errno, "Cannot write the new contents of '%s': %s", r->label);
        if (r->in_place)
            unlinkat(r->target->dir_fd, r->target->name, 0);
        return FALSE;
    }
    return TRUE;
}

/* The last check, then the temporary name renamed over the target's. */
static gboolean rename_over_target(replacement *r, GError **error)
{
    stowage_target *target = r->target;
    if (r->in_place)
        return TRUE;
    if (!run_check(target, TRUE, error))
        return FALSE;
    if (renameat(target->dir_fd, target->temp_name, target->dir_fd, target->name) < 0) {
        set_errno_error(error, errno, "Cannot replace '%s' with its new contents: %s", r->label);
        return FALSE;
    }
    target->temp_named = 0;
    return TRUE;
}

/* Makes the rename itself durable, where the directory may be read. */
static gboolean flush_directory(replacement *r, GError **error)
{
    stowage_target *target = r->target;
    if (target->dir_unreadable) {
        add_warning(&r->warning, G_FILE_ERROR_ACCES,
                    "Replaced '%s', but its directory '%s' may not be read, so the change of "
                    "name is not flushed to storage: %s",
                    r->label, target->dir, g_strerror(EACCES));
    } else if (fsync_retrying(target->dir_fd) < 0) {
        set_errno_error(error, errno,
                        "Replaced '%s', but cannot flush its directory to storage: %s", r->label);
        return FALSE;
    }
    return TRUE;
}

gboolean stowage_replace_target(stowage_target *target, const gchar *contents, gssize length,
                                GError **error)
{
    if (length < 0)
        length = contents ? (gssize)strlen(contents) : 0;
    if (!contents && length > 0) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "No contents given for '%s'",
                    target->label);
        return FALSE;
    }

    replacement r = {.target = target, .label = target->label, .fd = -1};
    gboolean ok = capture_identity(&r, error) && create_temp_file(&r, error);
    if (ok) {
        ok = transfer_identity(&r, error) && write_and_flush(&r, contents, (gsize)length, error) &&
             name_temp_file(&r, error) && close_temp_file(&r, error) &&
             rename_over_target(&r, error);
        if (!ok) {
            if (r.fd >= 0)
                close(r.fd);
            remove_temp_name(target);
        }
    }
    ok = ok && flush_directory(&r, error);
    if (ok && r.warning)
        g_propagate_error(error, g_steal_pointer(&r.warning));
    g_clear_error(&r.warning);
    g_free(r.xattrs);
    g_free(r.resolved);
    return ok;
}

STOWAGE_API gboolean stowage_set_file_contents_with_sync(const gchar *filename,
                                                         const gchar *contents, gssize length,
                                                         GError **error)
{
    if (filename && *filename && !contents && length > 0) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "No contents given for '%s'",
                    filename);
        return FALSE;
    }
    stowage_target target;
    if (!stowage_open_target(filename, FALSE, &target, error))
        return FALSE;
    gboolean ok = stowage_replace_target(&target, contents, length, error);
    stowage_close_target(&target);
    return ok;
}
