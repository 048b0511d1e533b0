/* stowage.h: durable replacement of a file's contents.
 *
 * stowage_set_file_contents_with_sync is called like g_file_set_contents.
 * It writes contents to a new temporary file in the target's directory
 * (unique name, created exclusively and close-on-exec), writes every byte,
 * flushes the file to storage with fsync, renames it over the target and
 * then flushes the directory, so that after a crash at any moment the
 * target holds either its complete old contents or the complete new ones.
 *
 * A symbolic link at the target is followed (up to 40 links, relative ones
 * from their own directory) and the file it names is replaced, so the
 * link stays a link; a loop fails with ELOOP.
 *
 * A new file gets mode 0666 masked by the umask. An existing regular file
 * keeps its identity as far as a new file can: its owner and group
 * (fchown on the temporary file; when the process may not give a file
 * away, EPERM, the save still succeeds and the file is owned by the
 * process: a caller that must know compares the owner before and after),
 * its permission bits (0777 part; set-id and sticky bits are not carried
 * over), so replacing a private file never widens its access, and its
 * extended attributes, which hold POSIX ACLs and security labels (those
 * the file system or the process cannot carry are skipped; an access ACL
 * the new file inherits from its directory is removed when the old file
 * had none). Other hard
 * links to the old file keep the old contents: the name is replaced, not
 * the file. A target that is a directory, or lies in a directory that
 * does not exist, is refused and nothing is created. A crash in mid-save
 * can leave the temporary file ".NAME.XXXXXXXX.tmp" beside the target.
 *
 * Returns TRUE when the file holds exactly the given bytes and they are on
 * storage. Otherwise returns FALSE and sets *error (domain G_FILE_ERROR,
 * when error is not null) to a message that names the file and gives the
 * system's error text. When the failure happens before the rename, the
 * temporary file is removed and the target is left exactly as it was.
 * The one failure after the rename is the directory flush: the target
 * then already holds the complete new contents, but the replacement is not
 * known to survive a power loss, so it is reported as a failure.
 *
 * length is the number of bytes of contents, or -1 when contents is
 * NUL-terminated. A null filename, an empty filename, or null contents
 * with a non-zero length fail with G_FILE_ERROR_INVAL. */
#ifndef STOWAGE_H
#define STOWAGE_H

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

#ifdef __cplusplus
}
#endif

#endif /* STOWAGE_H */
