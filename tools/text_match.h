/* SPDX-License-Identifier: MIT */
/* text_match.h: which elements of a document have a string value, or a
 * text node, equal to one of a few given texts, as XPath reads them: one
 * expat pass that keeps only the last bytes of character data it met,
 * as many as the longest text given. */
#ifndef TAGTREE_TOOL_TEXT_MATCH_H
#define TAGTREE_TOOL_TEXT_MATCH_H

#include <glib.h>

typedef struct {
    guint index;        /* the element's number in document order */
    guint32 value_bits; /* bit i: its string value is texts[i] */
    guint32 text_bits;  /* bit i: one of its text nodes is texts[i] */
} text_marks;

/* The marks of every element with a bit set, sorted by index; null when
 * expat rejects the text. texts holds at most 32 UTF-8 strings. */
GArray *tool_match_texts(const char *text, gsize length, gboolean no_ns, const GPtrArray *texts);

#endif /* TAGTREE_TOOL_TEXT_MATCH_H */
