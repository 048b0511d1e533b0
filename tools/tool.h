/* tool.h: what the parts of the tagtree tool share: options, exit codes,
 * the log watch, and the entry points of each part. */
#ifndef TAGTREE_TOOL_H
#define TAGTREE_TOOL_H

#include <sys/stat.h>

#include <glib.h>

#include "tagtree.h"

enum { EXIT_DONE = 0, EXIT_NO_MATCH = 1, EXIT_TROUBLE = 2 };

/* What the library and GLib logged; a warning during a parse means the
 * returned tree is partial. A skipped entity reference is reported too,
 * but the document is well-formed and its tree complete but for that
 * reference, so it is shown without counting as a failure. */
typedef struct {
    unsigned warnings;
    gboolean show_debug;
    gboolean quiet; /* count, but print nothing (trial parses) */
} log_watch;

/* One test of find and of --where: the attribute present, equal to a
 * value, or absent. */
typedef enum { TEST_HAS, TEST_EQUALS, TEST_LACKS } attr_test_kind;

typedef struct {
    attr_test_kind kind;
    char *name;
    const char *value; /* TEST_EQUALS only; borrowed from argv */
} attr_test;

typedef struct {
    gboolean no_ns;
    gboolean escape_newlines;
    gboolean all;     /* edit every match, not the first */
    gboolean rewrite; /* allow a whole rewrite through the library */
    gboolean force;   /* edit a read-only or hard-linked file */
    double wait;      /* seconds to wait for the edit lock; < 0: as long as it takes */
    const char *text; /* add --text */
    GPtrArray *tests; /* attr_test*: find's conditions and --where */
} tool_options;

/* document.c: input, parsing, messages. */
int tool_usage_error(const char *format, ...) G_GNUC_PRINTF(1, 2);
void tool_log_handler(const gchar *domain, GLogLevelFlags level, const gchar *message,
                      gpointer user_data);
const char *tool_input_label(const char *path);
char *tool_read_bytes(const char *path, gsize *length);
char *tool_read_input(const char *path, gsize *length);
gboolean tool_text_ok(const char *path, const char *text, gsize length);
tagtree_node *tool_parse(const char *text, gboolean no_ns, log_watch *watch);
tagtree_node *tool_load_document(const char *path, const tool_options *options, log_watch *watch,
                                 char **bytes, gsize *length);
int tool_finish_output(void);

/* address.c: which elements a command means. */
attr_test *tool_parse_test(const char *argument);
void tool_free_test(gpointer test);
/* The library's name on node for an attribute name as the user wrote it,
 * or null to take it as it stands. */
typedef char *(*tool_name_resolver)(tagtree_node *node, const char *name, gpointer data);
gboolean tool_target_ok(const char *target);
GList *tool_select(tagtree_node *root, const char *target, const GPtrArray *tests,
                   tool_name_resolver resolve, gpointer data);
const char *tool_attribute_value(tagtree_node *node, const char *name, tool_name_resolver resolve,
                                 gpointer data);
char *tool_node_path(tagtree_node *node);

/* save.c: the file an edit works on. Opening it resolves the path once,
 * takes the edit lock (waiting as options->wait says), checks that it may
 * be edited and reads it through its descriptor; *bytes (length bytes and
 * a NUL) stay the target's until it is released. Null after saying why,
 * *status then being the exit status. Committing saves new bytes unless
 * they are the bytes read, only if the file is still the one read, and
 * returns the exit status; releasing ends the edit and its lock. */
typedef struct edit_target edit_target;
edit_target *tool_open_target(const char *path, const tool_options *options, char **bytes,
                              gsize *length, int *status);
int tool_commit_target(edit_target *target, const char *bytes, gsize length);
void tool_release_target(edit_target *target);

/* file_lock.c: the edit lock on fd, waited for at most wait seconds from
 * started (monotonic time; wait < 0: as long as it takes); after a second
 * it says once (*told) that it waits. EXIT_DONE when taken. */
int tool_lock_file(int fd, const char *label, gint64 started, double wait, gboolean *told);

/* path_printer.c: find's output. */
void tool_print_matches(GList *matches);

/* query.c and edit.c: the commands. */
int tool_run_fmt(char **operands, int count, const tool_options *options, log_watch *watch);
int tool_run_find(char **operands, int count, const tool_options *options, log_watch *watch);
int tool_run_get(char **operands, int count, const tool_options *options, log_watch *watch);
int tool_run_check(char **operands, int count, const tool_options *options, log_watch *watch);
int tool_run_set(char **operands, int count, const tool_options *options, log_watch *watch);
int tool_run_set_text(char **operands, int count, const tool_options *options, log_watch *watch);
int tool_run_rm(char **operands, int count, const tool_options *options, log_watch *watch);
int tool_run_add(char **operands, int count, const tool_options *options, log_watch *watch);

#endif /* TAGTREE_TOOL_H */
