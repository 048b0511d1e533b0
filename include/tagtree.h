/* SPDX-License-Identifier: MIT */
/* tagtree.h: read an XML document into a tree of plain records, walk,
 * search and edit it, and write it back as indented XML text or to a file.
 *
 * Memory: everything the library stores in a record or hands to a caller
 * comes from GLib's allocator.
 *   - A tree (from a parse, a load or tagtree_create_node) belongs to the
 *     caller and is released with tagtree_free_tree on its root, or with
 *     tagtree_remove_node on any node of it.
 *   - Lists returned by searches and tagtree_get_all_tags belong to the
 *     caller as list cells only: release them with g_list_free. The nodes
 *     stay in their tree.
 *   - Strings returned by the serializer belong to the caller: g_free.
 *   - Attribute records, values and every string field of a record are
 *     borrowed from the tree. A string argument is always copied. Records,
 *     their strings and the cells of the children and attributes lists are
 *     released only by the library (tagtree_free_tree, tagtree_remove_node,
 *     tagtree_remove_attribute, and the setters for the string they
 *     replace): read the lists with GLib's list functions, never free,
 *     reorder or write to them or to the strings yourself.
 *   - A parsed document keeps its records, list cells and strings in one
 *     arena of large blocks, released when the last node read into it is
 *     released. So a node or subtree unlinked from a parsed document and
 *     kept holds the memory of the whole document until it is released
 *     too; to keep a small part of a large document alone, copy it into
 *     nodes made with tagtree_create_node. Equal element names, attribute
 *     names and namespace names of one parsed document may be one shared
 *     string: compare names by content. Strings given later to the setters
 *     and tagtree_add_attribute are GLib copies of their own.
 *
 * Errors: no function returns an error code. Failures are reported through
 * g_log in the default log domain, and the result is null where there is
 * one. The messages, each described with its function below:
 *   - warning "Parse error at line L, column C: TEXT" (TEXT is expat's):
 *     the tree built up to the error is returned, null if no element began;
 *   - warning "Cannot create the XML parser": expat could not be set up
 *     (out of memory); the parse gives null;
 *   - warning "Skipped undeclared entity &NAME; at line L, column C" (or
 *     %NAME; for a parameter entity), with " (in an attribute value)"
 *     appended there, "Skipped external entity &NAME; at line L, column C"
 *     and, for an external DTD subset, "Skipped external entity "SYSTEM-ID"
 *     at line L, column C": a reference whose text is never read (an
 *     unread DTD subset or external entity); the tree lacks it;
 *   - debug "tagtree_readfile: Error opening file 'PATH'", "tagtree_readfile:
 *     Error failed to stat 'PATH'", "tagtree_readfile: Error is not a file
 *     'PATH'" and "tagtree_readfile: Error memory failure 'SIZE'", each
 *     ending with a line feed: a file that cannot be read gives null;
 *   - warning "Cannot write XML: REASON": a tree that would not be
 *     well-formed XML gives null from the serializer;
 *   - warning "tag_tree_save_file: Illegal parameter" and "Failed to save
 *     file PATH: REASON": nothing is written;
 *   - warning "Saved file PATH with a warning: REASON": the file holds the
 *     new contents, but something the caller should know happened on the
 *     way (see tagtree_save_file);
 *   - warning "tagtree_add_child: refusing to add a node beneath itself or
 *     its own descendant": nothing changes.
 * A partial tree is told from a complete one only by the log: a program
 * that must not use half a document installs a log handler and checks
 * whether a warning came during the parse.
 *
 * Threads: the library keeps no global state and takes no locks; separate
 * trees may be used from separate threads, one tree from one thread at a
 * time. That holds for trees unlinked from one parsed document as well:
 * each may be edited and released on its own thread. A log handler runs on
 * the thread that logs, so a program parsing on several threads tells
 * which parse failed by a thread-local flag that its handler sets (C11
 * _Thread_local, C++ thread_local or a GPrivate), cleared before each parse
 * and read after it; examples/threads.c shows it.
 */
#ifndef TAGTREE_H
#define TAGTREE_H

/* The library's version, which the build reads from here. The major number
 * is the one in the SONAME (libtagtree.so.0). */
#define TAGTREE_VERSION_MAJOR 0
#define TAGTREE_VERSION_MINOR 2
#define TAGTREE_VERSION_MICRO 0

#include <glib.h>
#include <stdint.h>

#ifdef __cplusplus
/* noexcept from C++11 on; C++98 says the same with an empty throw(). */
#if __cplusplus >= 201103L
#define TAGTREE_NOEXCEPT noexcept
#else
#define TAGTREE_NOEXCEPT throw()
#endif
extern "C" {
#else
#define TAGTREE_NOEXCEPT
#endif

#if defined(TAGTREE_BUILDING) && defined(__GNUC__)
#define TAGTREE_API __attribute__((visibility("default")))
#else
#define TAGTREE_API
#endif

/* What stands between a namespace name and a local name in the names a
 * namespace-aware parse reports: an element "uri*local" is split at the
 * last one (namespace names may hold it, local names never do), and a
 * namespaced attribute keeps the whole "uri*local" as its name. */
#define TAGTREE_NAMESPACE_SEPARATOR '*'

/* ---- Records --------------------------------------------------------- */

typedef struct tagtree_node tagtree_node;

/* One element. Callers read the fields directly; change them only through
 * the functions below, which keep the invariants: a node stands in at most
 * one children list, its parent is the node holding that list, and depth is
 * its number of ancestors (0 for a root). */
struct tagtree_node {
    tagtree_node *parent; /* null for a root or an unlinked node */
    char *name;           /* element name (local name when read
                             namespace-aware); null until set */
    char *text;           /* character content; null when none */
    GList *attributes;    /* tagtree_attribute*, in insertion order */
    GList *children;      /* tagtree_node*, in document order */
    char *namespace_uri;  /* namespace name; null when none */
    int32_t depth;        /* number of ancestors */
};

/* One attribute. Both fields are never null. */
typedef struct tagtree_attribute {
    char *name; /* as given, or as the parser reported it:
                   "uri*local" for a namespaced attribute read
                   namespace-aware */
    char *value;
} tagtree_attribute;

/* Callback of the two walks: the visited node and the caller's data. */
typedef void (*tagtree_node_func)(tagtree_node *node, gpointer user_data);

/* ---- Reading --------------------------------------------------------- */

/* Parse an XML document (up to its first NUL byte), namespace-aware: an
 * element's namespace goes to namespace_uri, its local name to name, and a
 * namespaced attribute is named "uri*local". Text is stored stripped, one
 * line feed between pieces; a piece is what the document delimits (a line,
 * a reference, a CDATA section, text between comments, processing
 * instructions and child elements), so the text is the same in every
 * encoding. Returns the root, owned by the caller. On
 * malformed input logs the warning "Parse error at line L, column C: ..."
 * and returns the tree built up to the error (null when no element began).
 * External DTD subsets and external entities are never read; a reference
 * whose text is thus left out of the tree is reported with a warning, the
 * tree staying as it is: "Skipped undeclared entity &NAME; at line L,
 * column C" for an entity declared nowhere that was read (in content or,
 * with " (in an attribute value)" appended, in an attribute value written
 * in the start tag), "Skipped external entity &NAME; at line L, column C"
 * for a declared external one (or "Skipped external entity "SYSTEM-ID" ..."
 * when it is referenced from another entity's text).
 * Besides the encodings expat reads itself (UTF-8, UTF-16, ISO-8859-1,
 * US-ASCII), a document may declare any that iconv knows and expat can be
 * told about: ASCII bytes standing for ASCII, each character one to four
 * bytes whose number its first byte decides, none of several bytes beyond
 * U+FFFF (every single-byte set such as windows-1252, ISO-8859-15, KOI8-R;
 * Shift_JIS, EUC-JP, GBK, Big5, ...); any other (EUC-TW, GB18030, ...)
 * gives expat's "unknown encoding".
 * A null xml gives null with no message. The caller's string is not
 * modified. */
TAGTREE_API tagtree_node *tagtree_parse_string(const char *xml) TAGTREE_NOEXCEPT;

/* The same in plain mode: names as written, prefixes included; namespace
 * declarations are ordinary attributes and namespace_uri stays null. */
TAGTREE_API tagtree_node *tagtree_parse_string_no_ns(const char *xml) TAGTREE_NOEXCEPT;

/* Read the whole file at path and parse it as tagtree_parse_string does:
 * up to its first NUL byte, or whole when it starts as UTF-16 does (a
 * byte-order mark, or '<' and a NUL byte in either order). A file that cannot be opened, is not a
 * regular file or does not fit in memory gives null with a debug-level message naming
 * "tagtree_readfile"; a null path is logged as a failed open of "(null)". */
TAGTREE_API tagtree_node *tagtree_load_file(const char *path) TAGTREE_NOEXCEPT;

/* The same in plain mode. */
TAGTREE_API tagtree_node *tagtree_load_file_no_ns(const char *path) TAGTREE_NOEXCEPT;

/* ---- Building and editing -------------------------------------------- */

/* A new detached node with every field null and depth 0, owned by the
 * caller. Never null. Release it (and whatever was linked under it) with
 * tagtree_free_tree, never with g_free: node and attribute records come
 * from GLib's slice allocator. */
TAGTREE_API tagtree_node *tagtree_create_node(void) TAGTREE_NOEXCEPT;

/* Replace the node's name, text or namespace_uri with a copy of the
 * argument, or clear it when the argument is null. Passing the field's own
 * current string is safe. A null node does nothing. */
TAGTREE_API void tagtree_set_name(tagtree_node *node, const char *name) TAGTREE_NOEXCEPT;
TAGTREE_API void tagtree_set_text(tagtree_node *node, const char *text) TAGTREE_NOEXCEPT;
TAGTREE_API void tagtree_set_namespace(tagtree_node *node, const char *uri) TAGTREE_NOEXCEPT;

/* Move child (with its subtree) to the end of parent's children, unlinking
 * it from wherever it stood; depths of the subtree follow. Re-adding an
 * earlier child moves it to the end. Adding a node beneath itself or one of
 * its own descendants would make a cycle: it is refused with a warning and
 * nothing changes. A null argument does nothing. Appending walks the
 * children list, so building a very wide element by hand costs time
 * proportional to its width per call; the parser does not pay this. */
TAGTREE_API void tagtree_add_child(tagtree_node *parent, tagtree_node *child) TAGTREE_NOEXCEPT;

/* Take node out of its parent; it becomes a root (depth 0, its subtree
 * renumbered) owned by the caller. A root or a null node does nothing. */
TAGTREE_API void tagtree_unlink_node(tagtree_node *node) TAGTREE_NOEXCEPT;

/* Set attribute name to value: any attribute of that name is removed and a
 * new one appended at the end of the list, so a replaced attribute moves
 * last. Both strings are copied first, so they may belong to the record
 * being replaced. A null node, name or value does nothing. Each call looks
 * through the node's whole attribute list, so giving one element n
 * attributes this way costs time proportional to n squared; the parser
 * builds its lists directly. */
TAGTREE_API void tagtree_add_attribute(tagtree_node *node, const char *name,
                                       const char *value) TAGTREE_NOEXCEPT;

/* Remove the attribute of that name, if any. name may be the record's own
 * name string. A null node or name does nothing. */
TAGTREE_API void tagtree_remove_attribute(tagtree_node *node, const char *name) TAGTREE_NOEXCEPT;

/* The attribute of that name (exact, case-sensitive), borrowed from the
 * node, or null. A null node or name gives null. */
TAGTREE_API tagtree_attribute *tagtree_get_attribute(tagtree_node *node,
                                                     const char *name) TAGTREE_NOEXCEPT;

/* The value of that attribute, borrowed, or null when the node has no
 * attribute of that name. A null node or name gives null. */
TAGTREE_API const char *tagtree_get_attribute_value(tagtree_node *node,
                                                    const char *name) TAGTREE_NOEXCEPT;

/* ---- Walking and release --------------------------------------------- */

/* Call func on every node of the subtree, pre-order depth-first, the start
 * node first. The callback must not add, unlink or release nodes of the
 * tree being walked. A null node or func does nothing. */
TAGTREE_API void tagtree_iterate_depth(tagtree_node *node, tagtree_node_func func,
                                       gpointer user_data) TAGTREE_NOEXCEPT;

/* Call func on the start node, then, family by family, on all children of
 * a node before any of their own children: for R(A(A1(A11)), B(B1)) the
 * order is R, A, B, A1, A11, B1. Same rules as tagtree_iterate_depth. */
TAGTREE_API void tagtree_iterate_width(tagtree_node *node, tagtree_node_func func,
                                       gpointer user_data) TAGTREE_NOEXCEPT;

/* A new list of every node of the subtree in depth-walk order, the start
 * node first; release with g_list_free. A null node gives null. */
TAGTREE_API GList *tagtree_get_all_tags(tagtree_node *node) TAGTREE_NOEXCEPT;

/* Release a whole tree given its root: every node, string, attribute and
 * list. A node that has a parent (depth not 0) is left alone; use
 * tagtree_remove_node for it. A null node does nothing. A parsed document
 * that nothing has linked, unlinked or changed is released without a walk;
 * otherwise the release visits every node. */
TAGTREE_API void tagtree_free_tree(tagtree_node *node) TAGTREE_NOEXCEPT;

/* Unlink node from its parent, then release it and its subtree. The parent
 * keeps its other children in order. A null node does nothing. */
TAGTREE_API void tagtree_remove_node(tagtree_node *node) TAGTREE_NOEXCEPT;

/* ---- Search ---------------------------------------------------------- */

/* A new list of the nodes of the subtree (start node included) whose name
 * equals name exactly, in depth-walk order; null when none matches or when
 * node or name is null. Release with g_list_free. */
TAGTREE_API GList *tagtree_find_tags(tagtree_node *node, const char *name) TAGTREE_NOEXCEPT;

/* The first node tagtree_find_tags would list, or null. */
TAGTREE_API tagtree_node *tagtree_find_tag(tagtree_node *node, const char *name) TAGTREE_NOEXCEPT;

/* Like tagtree_find_tags, keeping only the nodes whose attribute attr_name
 * has exactly the value attr_value; with a null attr_value, the nodes that
 * lack the attribute. A null node, name or attr_name gives null. */
TAGTREE_API GList *tagtree_find_tags_with_attribute(tagtree_node *node, const char *name,
                                                    const char *attr_name,
                                                    const char *attr_value) TAGTREE_NOEXCEPT;

/* The first node tagtree_find_tags_with_attribute would list, or null. */
TAGTREE_API tagtree_node *tagtree_find_tag_with_attribute(tagtree_node *node, const char *name,
                                                          const char *attr_name,
                                                          const char *attr_value) TAGTREE_NOEXCEPT;

/* ---- Writing --------------------------------------------------------- */

/* The node and its subtree as XML text, owned by the caller (g_free); null
 * for a null node. One element per line, indented two spaces per stored
 * depth, text right after the start tag, no XML declaration; a depth-0
 * element with children ends with a line feed. Names, values and text are
 * escaped as g_markup_escape_text does (the apostrophe as "&apos;").
 * An element's namespace_uri is declared as xmlns="..." unless its parent
 * has the same one; an element in the XML namespace is written "xml:name"
 * instead, as that namespace cannot be a default one. An element without
 * namespace under a parent with one is written without declaration (it
 * takes the parent's namespace when read back), except one that the
 * namespace-aware parser read in no namespace under a namespaced parent:
 * it is written with xmlns="" wherever it is moved, until its own
 * namespace is set (to null as well), so a document read, written and
 * read again keeps its namespaces. A namespaced
 * attribute "uri*local" is written with a prefix: "xml:local" for the XML
 * namespace, otherwise "nsN:local", each namespace declared once, as
 * xmlns:nsN="uri" at the end of the start tag of the node written, which
 * every element below reuses (N counts from 0 in order of first use,
 * skipping the nsN prefixes that names in the subtree hold as written), so
 * reading the text back namespace-aware gives the same names.
 * A subtree that cannot be written as well-formed XML 1.0 gives null and
 * one warning "Cannot write XML: REASON": "an element has no name" (null
 * or empty), or "element <NAME>: REASON" naming the first element at
 * fault in document order, with ': "ATTRIBUTE"' after the reason where an
 * attribute is involved. The reasons:
 *   - "the element name is not an XML name", "an attribute name is not an
 *     XML name", "the local part of a namespaced attribute name is not an
 *     XML name" ("uri*local", whose local part must hold no colon): not a
 *     name as expat reads names in UTF-8 (a name read from a single-byte
 *     encoding may be none);
 *   - "the text is not UTF-8", "the text holds a character that XML does
 *     not allow", "an attribute value is not UTF-8", "an attribute value
 *     holds a character that XML does not allow", "the namespace name is
 *     not UTF-8", "the namespace name holds a character that XML does not
 *     allow" (namespace_uri), "the namespace name of an attribute is not
 *     UTF-8", "the namespace name of an attribute holds a character that
 *     XML does not allow" (the characters XML does not allow are the
 *     controls other than tab, line feed and carriage return, U+FFFE and
 *     U+FFFF);
 *   - "two attributes would be written under one name": an attribute
 *     "xmlns" beside the declaration of the element's namespace, "*a"
 *     beside "a", an attribute in the XML namespace beside a plain
 *     "xml:...";
 *   - "an attribute would declare another default namespace than the
 *     element's": an attribute "xmlns" whose value is not the namespace
 *     the element is written in (its namespace_uri, declared by its parent
 *     when inherited; for an element without one under a parent with one,
 *     the parent's, or an empty value), as it would read back in another
 *     namespace; where neither the element nor its parent has a namespace
 *     (a tree read in plain mode), "xmlns" is an attribute like any other;
 *   - "the element is in the namespace reserved for namespace
 *     declarations", "an attribute is in the namespace reserved for
 *     namespace declarations": "http://www.w3.org/2000/xmlns/", to which no
 *     prefix or default may be bound.
 * The indentation makes a deep tree's text quadratic in its depth: a chain
 * of n elements, each inside the one before, is indented by 2 + 4 + ... +
 * 2(n - 1) spaces before its start tags and as many before its end tags,
 * about 2n^2 bytes (20 GB for n = 100,000), however small the document it
 * was read from. A text that cannot be held (memory refused, or more bytes
 * than a gssize counts) gives null and the warning "Cannot write XML: the
 * text would take N bytes", N being its exact length; the process goes
 * on. */
TAGTREE_API char *tagtree_get_xml(tagtree_node *node) TAGTREE_NOEXCEPT;

/* The same, with each line feed in an attribute value written as the
 * escaped text "&amp;#10;". */
TAGTREE_API char *tagtree_get_xml_escape_newline(tagtree_node *node) TAGTREE_NOEXCEPT;

/* Write the tree rooted at node to path, as tagtree_get_xml gives it,
 * through a durable replace: the file holds either its old contents or the
 * complete new ones, never a mix. A null node or path, or a node that has
 * a parent, logs "tag_tree_save_file: Illegal parameter" and writes
 * nothing; a failed write logs "Failed to save file PATH: REASON". Both are
 * warnings. A tree that tagtree_get_xml refuses is not saved, REASON being
 * the text that follows "Cannot write XML: " there.
 * A new file gets mode 0666 less the umask; an existing one keeps its
 * permission bits, its owner and group where the process may set them, and
 * its extended attributes (ACLs, security labels), and the new contents
 * are never readable by anyone the old file does not admit. A process that
 * may not keep the file's group gives the new file its own group, both it
 * and others getting what the old group and others both had, and fits an
 * access ACL to it: the group entry
 * grants the new group what the old file granted it (by a named entry, or
 * else as others), the old group keeps its share as a named entry. An ACL
 * that cannot be fitted is left out, the cut permission bits alone
 * applying, and the save logs the warning "Saved file PATH with a warning:
 * REASON" saying so. The same warning, the file saved, comes when its
 * directory may be written and searched but not read (mode 0300): the
 * change of name cannot then be flushed to storage, so a power loss soon
 * after may bring back the old contents. Set-id bits, file capabilities
 * (security.capability), file flags, times and the inode are not kept.
 * A symbolic link is followed to the file it names, which is replaced; the
 * save replaces that name, so other hard links to the old file keep the old
 * contents. Links are followed as the kernel's protected_symlinks rule
 * allows, whether or not it is on: in a sticky directory that anyone may
 * write, only a link of the process's own user or of the directory's owner;
 * and a link of another user that leads to no file is not followed to
 * create one. A path that is a directory (or ends in "/"), a device, a FIFO
 * or a socket is refused and left as it is.
 * The new contents are written to a temporary file beside the target. Where
 * the file system has O_TMPFILE, that file has no name until it is complete
 * and on storage, and then holds the name ".NAME.XXXXXXXX.tmp" only for the
 * few system calls until it is renamed over the target (a new file takes
 * its name at once): only a crash in that instant leaves it, complete.
 * Elsewhere it has that name from the start, and a crash while it is
 * written can leave it partial. Nothing else is ever left. The save takes
 * no lock: saves of one file from several processes each write a whole
 * document, and the last one wins. The tree is never changed. */
TAGTREE_API void tagtree_save_file(tagtree_node *node, const char *path) TAGTREE_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* TAGTREE_H */
