/* SPDX-License-Identifier: MIT */
/* path.h: ELEMENT compiled, shared by its reader (path_syntax.c) and its
 * matching (path_match.c): steps, each a name test and predicates, and
 * each predicate's test a postfix program, so that neither reading nor
 * evaluating it recurses however deeply the test nests. */
#ifndef TAGTREE_TOOL_PATH_H
#define TAGTREE_TOOL_PATH_H

#include "address.h"

/* At most this many different texts a path compares, and child tests a
 * step holds: each has one bit in a mask. */
#define PATH_MAX_TEXTS 32
#define PATH_MAX_CHILD_TESTS 32

/* How a name test names elements: as written (plain mode, or a name
 * without prefix read namespace-aware), by a prefix declared in the
 * document, or by its namespace name ({uri}local). */
typedef enum { NAME_PLAIN, NAME_PREFIXED, NAME_URI } name_kind;

typedef struct {
    name_kind kind;
    char *prefix; /* NAME_PREFIXED */
    char *uri;    /* NAME_URI; "" for no namespace */
    char *local;  /* null for '*': any name */
} name_test;

typedef enum {
    OP_HAS_ATTRIBUTE,    /* @a */
    OP_ATTRIBUTE_EQUALS, /* @a='v' */
    OP_VALUE_EQUALS,     /* .='v': the string value */
    OP_TEXT_EQUALS,      /* text()='v': one of its text nodes */
    OP_CHILD_EQUALS,     /* name='v': the string value of one of its children */
    OP_AND,
    OP_OR,
    OP_NOT
} condition_op;

typedef struct {
    condition_op op;
    char *attribute; /* the attribute as written */
    char *literal;   /* OP_ATTRIBUTE_EQUALS */
    guint slot;      /* VALUE, TEXT and CHILD: the text's number in the path */
    guint child_bit; /* CHILD: its number among the step's child tests */
    name_test child; /* CHILD */
} condition;

typedef enum { PREDICATE_POSITION, PREDICATE_LAST, PREDICATE_TEST } predicate_kind;

typedef struct {
    predicate_kind kind;
    unsigned long position; /* PREDICATE_POSITION, from 1 */
    GArray *program;        /* PREDICATE_TEST: condition, in postfix order */
} predicate;

typedef struct {
    gboolean descendant; /* after '//': any depth below the step before */
    name_test name;
    GArray *predicates; /* predicate, applied in order */
    guint child_tests;  /* how many OP_CHILD_EQUALS its predicates hold */
} address_step;

struct element_address {
    gboolean anywhere; /* a name alone: every element it names (as //name) */
    GPtrArray *steps;  /* address_step* */
    GPtrArray *texts;  /* char*: the texts compared, by slot */
};

#endif /* TAGTREE_TOOL_PATH_H */
