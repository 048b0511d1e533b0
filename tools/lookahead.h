/* SPDX-License-Identifier: MIT */
/* lookahead.h: the elements the coming edits of a script act on, located
 * in one pass over the text, and the bytes that edits made so far wait to
 * change in it. The edits of a script change the text once, at the end:
 * an edit whose element is located ahead and whose bytes no waiting
 * change touches takes its positions from here, without a pass of its
 * own. */
#ifndef TAGTREE_TOOL_LOOKAHEAD_H
#define TAGTREE_TOOL_LOOKAHEAD_H

#include "address.h"
#include "positions.h"

typedef struct lookahead lookahead;

/* The bytes of an element that an edit reads and changes: its start tag
 * (an attribute), from its last child element to its end (a new last
 * child), or the whole element; each with the indentation before it and
 * the rest of its last line. */
typedef enum { REACH_START_TAG, REACH_LAST_CHILD_ON, REACH_ELEMENT } edit_reach;

lookahead *lookahead_new(void);
void lookahead_free(lookahead *ahead);

/* Locates the elements (a GArray of selected, in any order, repeats
 * allowed) in text, forgetting those located before; fills facts. */
void lookahead_learn(lookahead *ahead, const char *text, gsize length, gboolean no_ns,
                     const GArray *elements, doc_facts *facts);

/* Forgets the elements located (the text they were located in changed). */
void lookahead_forget(lookahead *ahead);

/* Fills records (one per match, a GArray of selected) from the elements
 * located, when every match was located and no waiting change touches
 * the bytes its reach (reaches[i] for matches[i]) names in text; false
 * otherwise, records then unset. */
gboolean lookahead_records(const lookahead *ahead, const char *text, gsize length,
                           const GArray *matches, const edit_reach *reaches, GArray *records);

/* Notes the bytes that splices (a GArray of splice) will change. */
void lookahead_note_changes(lookahead *ahead, const GArray *splices);

/* Forgets the changes noted (they were made). */
void lookahead_clear_changes(lookahead *ahead);

#endif /* TAGTREE_TOOL_LOOKAHEAD_H */
