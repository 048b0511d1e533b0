/* SPDX-License-Identifier: MIT */
/* stowage.h: durable replacement of a file's contents.
 *
 * stowage_set_file_contents_with_sync is called like g_file_set_contents.
 * What it guarantees:
 *
 * - Old or new, whatever happens. The new contents go to a temporary file
 *   in the target's directory, which is written whole, flushed to storage
 *   with fsync, renamed over the target, and then the directory is flushed.
 *   After a crash at any point the target holds either its complete old
 *   contents or the complete new ones, never a mix.
 *
 * - Nothing left behind. Where the file system allows it (O_TMPFILE) the
 *   temporary file has no name until its contents are written and flushed
 *   and every check that may take time is done; a crash before that leaves
 *   nothing. A new file (no target yet) then takes the target's name at
 *   once. A file that replaces a target is linked under a name of the form
 *   ".NAME.XXXXXXXX.tmp" (NAME the target's name, cut to 200 bytes; eight
 *   random letters and digits) beside the target and renamed over it a few
 *   system calls later: only a crash (or SIGKILL) in that instant leaves
 *   it, complete. Elsewhere (no O_TMPFILE, or no /proc) the temporary file
 *   has that name from the start, and a crash while it is written leaves
 *   it partial. Nothing else is ever left in the target's directory; a
 *   failure removes the temporary file.
 *
 * - Nobody sees more than the target admits. Replacing an existing file,
 *   the temporary file is created with mode 0600, given the target's owner
 *   and group, then its permission bits, then its extended attributes, and
 *   only then written: at no moment can a user the target does not admit
 *   read it. An access ACL inherited from the directory's default ACL is
 *   removed first (the target's own ACL, if any, is copied later; when the
 *   copy's owning group is not the target's, the ACL is fitted to it: its
 *   group entry grants that group what the target granted it, by a named
 *   entry or else as others, and the target's group keeps its share as a
 *   named entry; an ACL that cannot be fitted is left out, the permission
 *   bits as cut below applying alone, and the save warns). A new
 *   file (no target yet) gets mode 0666 less the umask, as with GLib's
 *   writer, and the directory's default ACL if it has one.
 *
 * - The target's identity, as far as a new file can have it: its owner
 *   and group, its permission bits (the 0777 part) and its extended
 *   attributes, which hold POSIX ACLs and security labels, where the
 *   process may set them. A process that may not give the file away
 *   (EPERM) still saves it, owned by itself and, where it is a member, in
 *   the target's group; when the group cannot be kept either, the group
 *   and the others' permission bits are both cut to what the two had in
 *   common, so that neither the process's own group nor the target's
 *   group, whose members count as others now, gains anything. A caller
 *   that must know compares owner and group before and after.
 *   Attributes the file system or the process cannot carry are skipped.
 *   Not kept: set-user-ID, set-group-ID and sticky bits, file
 *   capabilities (security.capability, which the kernel removes when the
 *   contents are written), file flags (chattr), access and modification
 *   times, and the inode: other hard links to the old file keep the old
 *   contents, since the name is replaced, not the file.
 *
 * - Only regular files are replaced. A symbolic link at the target is
 *   followed (up to 40 links, relative ones from their own directory) and
 *   the file it names is replaced, so the link stays a link; a loop fails
 *   with ELOOP. Links are followed as the kernel's protected_symlinks rule
 *   allows, whether or not it is switched on: in a sticky directory that
 *   anyone may write, a link of a user other than the caller (its
 *   effective user) and the directory's owner is refused (EACCES); and a
 *   chain of links that leads to no file, to be created, is followed only
 *   when every link of it is the caller's own. A target that is a
 *   directory (or a name ending in "/"), a device, a FIFO or a socket is
 *   refused and left as it is; so is a target in a directory that does not
 *   exist or may not be written.
 *
 * Returns TRUE when the file holds exactly the given bytes and they are on
 * storage. Otherwise returns FALSE and sets *error (domain G_FILE_ERROR,
 * when error is not null) to a message that names the file and gives the
 * reason. When the failure happens before the rename, the target is left
 * exactly as it was. The one failure after the rename is the directory
 * flush: the target then already holds the complete new contents, but the
 * replacement is not known to survive a power loss, so it is reported as a
 * failure. Where the directory may be searched and written but not read
 * (mode 0300), it cannot be flushed at all: the save returns TRUE and
 * sets *error all the same, to a warning that says so. That is the one
 * case besides an ACL that cannot be fitted (above) where TRUE comes with
 * *error set; the caller that passes an error must free it then too.
 *
 * length is the number of bytes of contents, or -1 when contents is
 * NUL-terminated. A null filename, an empty filename, or null contents
 * with a non-zero length fail with G_FILE_ERROR_INVAL.
 *
 * The stowage_target functions below do the same in steps, for a program
 * that must read the file it replaces and be sure to replace exactly that
 * file (the tagtree tool). They are not exported from libstowage.so. */
#ifndef STOWAGE_H
#define STOWAGE_H

#include <signal.h>
#include <sys/stat.h>

#include <glib.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(STOWAGE_BUILDING) && defined(__GNUC__)
#define STOWAGE_API __attribute__((visibility("default")))
#else
#define STOWAGE_API
#endif

STOWAGE_API gboolean stowage_set_file_contents_with_sync(const gchar *filename,
                                                         const gchar *contents, gssize length,
                                                         GError **error);

typedef struct stowage_target stowage_target;

/* Called by stowage_replace_target twice: with final FALSE once the new
 * contents are written and flushed but before the temporary file has a
 * name (before it is made, where it is made with its name), which may take
 * time; with final TRUE just before the rename, which must be quick (a few
 * system calls, no reading of contents). FALSE (with *error set) fails the
 * save, the target left as it is. */
typedef gboolean (*stowage_check_func)(const stowage_target *target, gboolean final, gpointer data,
                                       GError **error);

/* A file about to be replaced: its name resolved once, its directory and
 * (when asked for) the file itself held open. */
struct stowage_target {
    int dir_fd;              /* the directory that holds the file */
    int file_fd;             /* the file, read-only, when opened with open_file; else -1 */
    gboolean exists;         /* there is a regular file to replace */
    gboolean dir_unreadable; /* dir_fd may find names but not be flushed */
    struct stat st;          /* what it was when resolved (exists only) */
    char *label;             /* the name the caller gave, for messages */
    char *dir;               /* the directory's path */
    char *name;              /* the file's name in that directory */
    /* Set by the caller, or left null. */
    stowage_check_func check;
    gpointer check_data;
    /* While the temporary file has a name, temp_named is non-zero and
     * temp_name holds that name in dir_fd: a signal handler that ends the
     * process removes it with unlinkat(dir_fd, temp_name, 0). */
    volatile sig_atomic_t temp_named;
    char temp_name[256];
};

/* Follows filename's symbolic links, opens the directory of the file they
 * lead to and looks at the file: a directory, device, FIFO or socket is
 * refused. With open_file the file is also opened read-only (through the
 * same directory, refusing a link put in its place), and must exist.
 * FALSE with *error set on failure; the target then holds nothing to
 * close. */
gboolean stowage_open_target(const gchar *filename, gboolean open_file, stowage_target *target,
                             GError **error);

/* Replaces the target with contents as stowage_set_file_contents_with_sync
 * does, taking the identity from file_fd when it is open (as it is then),
 * otherwise from the file as resolved; target->check runs as its type
 * says. */
gboolean stowage_replace_target(stowage_target *target, const gchar *contents, gssize length,
                                GError **error);

/* Closes what stowage_open_target opened and frees the names. */
void stowage_close_target(stowage_target *target);

#ifdef __cplusplus
}
#endif

#endif /* STOWAGE_H */
