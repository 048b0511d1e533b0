/* SPDX-License-Identifier: MIT */
/* tool.h: what every part of the tagtree tool shares: exit codes, the
 * options of a run, the log watch and the usage message. */
#ifndef TAGTREE_TOOL_H
#define TAGTREE_TOOL_H

#include <glib.h>

#include "tagtree.h"

/* How long an edit waits for another edit of its file to end, in seconds,
 * unless --wait says otherwise: long enough for any edit of a large file,
 * short enough that a lock held by a forgotten process does not stall a
 * script for ever. */
#define TOOL_DEFAULT_WAIT 30.0

/* Exit codes, and what a step returns when the run goes on. */
enum {
    EXIT_DONE = 0,
    EXIT_NO_MATCH = 1,
    EXIT_TROUBLE = 2,
    EXIT_UNCHANGED = 3, /* --changed-status: the edits left every byte as it was */
    TOOL_CARRY_ON = -1
};

/* What the library and GLib logged; a warning during a parse means the
 * returned tree is partial. A skipped entity reference is reported too,
 * but the document is well-formed and its tree complete but for that
 * reference, so it is shown without counting as a failure. */
typedef struct {
    unsigned warnings;
    gboolean show_debug;
    gboolean quiet; /* count, but print nothing (trial parses) */
    /* The document being parsed, whose parse error is then said as
     * "LABEL:LINE:COLUMN: MESSAGE", and the number of errors said so. */
    const char *label;
    unsigned located;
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
    gboolean changed_status;  /* edits: exit EXIT_UNCHANGED when nothing changed */
    double wait;              /* seconds to wait for the edit lock; < 0: as long as it takes */
    const char *output;       /* -o: where the edited document goes */
    const char *value_file;   /* --value-file: the value or text */
    const char *text;         /* add --text */
    const char *element;      /* find, get -e: the element; every operand is a file */
    const char *attr;         /* get --attr, with -e */
    gboolean with_file_name;  /* find, get -H: each result prefixed with its file */
    const char *before;       /* add --before: a child step */
    const char *after;        /* add --after: a child step */
    gboolean first;           /* add --first */
    gboolean create;          /* set, set-text --create */
    GPtrArray *tests;         /* attr_test*: --where */
} tool_options;

/* Prints "tagtree: MESSAGE" and the hint to --help; EXIT_TROUBLE. */
int tool_usage_error(const char *format, ...) G_GNUC_PRINTF(1, 2);

/* Until called again with null, usage errors begin with where (such as
 * "SCRIPT:LINE: "), for words read from a script. */
void tool_usage_where(const char *where);

/* The log handler of the run: counts warnings into the log_watch. */
void tool_log_handler(const gchar *domain, GLogLevelFlags level, const gchar *message,
                      gpointer user_data);

/* EXIT_DONE after flushing standard output, or EXIT_TROUBLE after saying
 * that it failed. */
int tool_finish_output(void);

attr_test *tool_parse_test(const char *argument);

/* The tests (attr_test*, or null) as words after an element's name, as in
 * "no element edit with mode=zzz": "" when there are none. */
char *tool_tests_phrase(const GPtrArray *tests);
void tool_free_test(gpointer test);

#endif /* TAGTREE_TOOL_H */
