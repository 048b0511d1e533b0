/* SPDX-License-Identifier: MIT */
/* tool.h: what every part of the tagtree tool shares: exit codes, the
 * options of a run, the log watch and the usage message. */
#ifndef TAGTREE_TOOL_H
#define TAGTREE_TOOL_H

#include <glib.h>

#include "tagtree.h"

/* Exit codes, and what a step returns when the run goes on. */
enum { EXIT_DONE = 0, EXIT_NO_MATCH = 1, EXIT_TROUBLE = 2, TOOL_CARRY_ON = -1 };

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
    char *value; /* TEST_EQUALS only */
} attr_test;

typedef struct {
    gboolean no_ns;
    gboolean escape_newlines; /* fmt --tree */
    gboolean tree;            /* fmt: the library's layout of the tree */
    gboolean all;             /* act on every match, not the first */
    gboolean rewrite;         /* allow a whole rewrite through the library */
    gboolean force;           /* edit a read-only or hard-linked file */
    gboolean stored;          /* get, find: the library's stored text */
    gboolean nul;             /* -0: values end with NUL */
    gboolean count;           /* find --count */
    gboolean dry_run;         /* edits: print a diff, change nothing */
    double wait;              /* seconds to wait for the edit lock; < 0: as long as it takes */
    const char *output;       /* -o: where the edited document goes */
    const char *value_file;   /* --value-file: the value or text */
    const char *text;         /* add --text */
    const char *before;       /* add --before: a child step */
    const char *after;        /* add --after: a child step */
    gboolean first;           /* add --first */
    gboolean create;          /* set, set-text --create */
    GPtrArray *tests;         /* attr_test*: --where */
} tool_options;

/* Prints "tagtree: MESSAGE" and the hint to --help; EXIT_TROUBLE. */
int tool_usage_error(const char *format, ...) G_GNUC_PRINTF(1, 2);

/* The log handler of the run: counts warnings into the log_watch. */
void tool_log_handler(const gchar *domain, GLogLevelFlags level, const gchar *message,
                      gpointer user_data);

/* EXIT_DONE after flushing standard output, or EXIT_TROUBLE after saying
 * that it failed. */
int tool_finish_output(void);

attr_test *tool_parse_test(const char *argument);
void tool_free_test(gpointer test);

#endif /* TAGTREE_TOOL_H */
