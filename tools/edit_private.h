/* SPDX-License-Identifier: MIT */
/* edit_private.h: what the files of the edits share: the session of the
 * edits of one document, how they say where a refusal stands, and the
 * steps that the files beside edit.c take. */
#ifndef TAGTREE_TOOL_EDIT_PRIVATE_H
#define TAGTREE_TOOL_EDIT_PRIVATE_H

#include "commit.h"
#include "edit.h"
#include "input.h"
#include "lookahead.h"
#include "positions.h"
#include "verify.h"

typedef struct {
    const char *path;
    const char *label; /* the document, for messages */
    const char *script;
    const tool_options *options;
    log_watch *watch;
    tool_input original;
    char *text; /* the current text: the original's bytes until an edit */
    gsize length;
    tagtree_node *root;       /* read from the text, then edited */
    ns_table *ns;             /* of the current text, namespace-aware */
    gboolean ns_moved;        /* rewriting: elements were added or removed since */
    GHashTable *read_numbers; /* then: each element read to its number + 1 */
    doc_facts facts;
    const char *whole_reason; /* why no byte of the text can be spliced, or null */
    const char *rewrite;      /* why the document is rewritten whole, or null */
    GArray *changes;          /* changed_region: the text against the original */
    const edit_request *request;
    GArray *splices; /* of the request being made */
    GArray *pending; /* of the requests made, to be made on the text at once */
    const GPtrArray *requests;
    guint current;       /* the request being made */
    lookahead *ahead;    /* the elements of coming requests, located in the text */
    guint ahead_from;    /* the first request they were located for */
    guint ahead_end;     /* the request after the last one */
    gboolean reshaped;   /* elements added or removed since the text was made */
    GPtrArray *unlinked; /* removed subtrees, released with the tree */
    GHashTable *removed;
    GHashTable *watched;        /* nodes whose attributes an edit changed */
    GHashTable *rejoined;       /* nodes whose runs of text a removal joined */
    gboolean original_released; /* for the read-back, unless a diff needs it */
    edit_destination *destination;
    gboolean original_reads_ns; /* --no-ns: the file read namespace-aware */
    gboolean changed;           /* the result differs from the bytes read */
    unsigned edits;
} edit_session;

/* How a refusal ends: what became of the file. */
const char *edit_left_as_it_was(const edit_session *s);

/* "tagtree: " and where: the script's line, the document and, when known
 * (line not 0), the line in it. */
void edit_say_where_at(const edit_session *s, unsigned long line);
void edit_say_where(const edit_session *s);

/* Where the session's names and paths are read: its tree, the namespace
 * declarations and, until the document is rewritten, its text. */
name_scope edit_scope_of(const edit_session *s);

/* Whether the whole document is written through the library from now on,
 * as an edit cannot be spliced for reason; says so and refuses without
 * --rewrite. */
gboolean edit_rewrite_whole(edit_session *s, tagtree_node *node, const element_record *record,
                            const char *reason);

/* The element's name as written in its start tag. */
char *edit_written_name(const edit_session *s, const element_record *record);

/* locate_ahead.c: the text's elements for the requests. */

/* Whether the numbers of the elements in the tree may differ from those in
 * the text and the namespace declarations read from it, and that matters:
 * the tree was reshaped, and a prefix does not mean the same everywhere. */
gboolean edit_numbers_apart(const edit_session *s);

/* Makes the waiting splices on the text; false after saying that two of
 * them overlap. The tree then meets the text again; the declarations read
 * from the text before still hold unless the numbers moved apart. */
gboolean edit_make_pending(edit_session *s);

/* Whether what the request selects depends on texts (read from the bytes,
 * which must then hold what the tree holds). */
gboolean edit_reads_texts(const edit_request *request);

/* The records of the elements the request acts on (and of the children
 * in besides, or null, that add places beside), from the current text;
 * null after saying why the text cannot be edited in place. They come
 * from the elements located ahead; when those do not serve, the waiting
 * splices are made and the coming requests located anew. */
GArray *edit_locate(edit_session *s, const GArray *matches, const GArray *besides);

/* placement.c: where add's new element goes in the text and the tree. */

/* The new child goes after the last child element, on a line of its own
 * indented as that child's when it has one; an element without children
 * gets it one step (the layout's spaces, or a tab) deeper than its own,
 * unless it holds text, which then stays its value as it is: the child
 * goes right before its end tag. */
void edit_splice_new_child(edit_session *s, const element_record *record, gboolean holds_text,
                           const char *bytes);

/* The new child goes right before or after a child element, on a line of
 * its own indented as that child's when it has one. */
void edit_splice_beside(edit_session *s, const element_record *beside, const char *bytes,
                        gboolean after);

/* The library appends a child; its list cell is then moved beside the
 * other child, so that no node changes parent or depth. */
void edit_move_child(tagtree_node *parent, tagtree_node *child, tagtree_node *beside,
                     gboolean after);

/* For each match of add, the child its new element goes beside: the first
 * that request->beside names (the last one with --after), node null when
 * there is none and --first appends instead; null after saying that a
 * match has none. */
GArray *edit_children_beside(edit_session *s, const name_scope *scope, const GArray *matches,
                             int *status);

/* The matches and the children beside which they get a new element, in
 * document order, each once: the elements to locate. */
GArray *edit_with_children(const GArray *matches, const GArray *besides);

/* create.c: the add that set or set-text --create makes. */

/* For a --create request that selects nothing: the parent the element
 * would be made in, when one element is it, appended to elements. */
void edit_add_creation_parent(const name_scope *scope, const edit_request *request,
                              GArray *elements);

/* set or set-text --create where nothing matches: the add that makes the
 * element, under the one element the path's other steps select, from the
 * last step's name and [@a='v'] tests, the values --where asks for and the
 * value or text given; null after saying why not, with *status. */
edit_request *edit_creation_of(edit_session *s, const name_scope *scope, GArray **parents,
                               int *status);

/* read_back.c: whether the text reads namespace-aware, as expat says. */
gboolean tool_reads_namespace_aware(const char *text, gsize length);

/* read_back.c: reads the edited text back and compares it with the print
 * of the tree it should give; false after saying what reads otherwise,
 * and where it stands in the file read. */
gboolean edit_reads_back(edit_session *s, const char *text, gsize length, const tree_print *print);

#endif /* TAGTREE_TOOL_EDIT_PRIVATE_H */
