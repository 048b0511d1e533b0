/* SPDX-License-Identifier: MIT */
/* edit.h: the edits (set, set-text, rm, add), given on the command line
 * or as the lines of an apply script, made on one document and saved
 * once. */
#ifndef TAGTREE_TOOL_EDIT_H
#define TAGTREE_TOOL_EDIT_H

#include "address.h"
#include "tool.h"

typedef enum { EDIT_SET, EDIT_SET_TEXT, EDIT_RM, EDIT_ADD } edit_kind;

typedef struct {
    edit_kind kind;
    char *target;             /* ELEMENT as given */
    element_address *address; /* ELEMENT read */
    GPtrArray *tests;         /* attr_test*: --where */
    gboolean all;             /* every match, not the first */
    char *attr;               /* set, rm: the attribute (rm: null for the element) */
    char *value;              /* set: the value; set-text: the text */
    char *name;               /* add: the new element's name */
    GPtrArray *pairs;         /* add: char*, ATTR=VALUE */
    char *text;               /* add: --text */
    element_address *beside;  /* add: the child the new one goes before or after, or null */
    char *beside_step;        /* add: that child's step as given */
    gboolean after;           /* add: after the last child beside names (else before the first) */
    gboolean first;           /* add: before the first child element, when there is one */
    gboolean create;          /* set, set-text: add the element when nothing matches */
    unsigned long line;       /* apply: the script's line; 0 on the command line */
} edit_request;

/* A request of kind for target, its address read; null after a usage
 * message. tests is taken over. */
edit_request *edit_request_new(edit_kind kind, const char *target, GPtrArray *tests, gboolean all,
                               gboolean no_ns);
void edit_request_free(gpointer request);

/* Takes the options that say where add puts the new element (--before,
 * --after, --first) and set's --create; false after a usage message. */
gboolean edit_request_take_options(edit_request *request, const tool_options *options,
                                   gboolean no_ns);

/* Checks what a request gives before anything is read; TOOL_CARRY_ON when
 * it is good, otherwise the exit status after saying why. */
int edit_request_check(const edit_request *request, const char *where);

/* Makes the requests, in order, on the document at path (standard input
 * for "-"), and saves, prints or writes the result as the options say:
 * all of them or none. script names the script for messages, or null. */
int tool_run_edits(const char *path, GPtrArray *requests, const char *script,
                   const tool_options *options, log_watch *watch);

#endif /* TAGTREE_TOOL_EDIT_H */
