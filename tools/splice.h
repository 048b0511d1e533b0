/* SPDX-License-Identifier: MIT */
/* splice.h: editing a document's bytes in place: new bytes escaped for
 * their place, and a list of replacements applied to the text in one
 * pass. */
#ifndef TAGTREE_TOOL_SPLICE_H
#define TAGTREE_TOOL_SPLICE_H

#include <glib.h>

typedef struct {
    gsize at, length; /* the bytes replaced */
    char *bytes;      /* what replaces them */
} splice;

/* s escaped for its place: an attribute value quoted with quote, or
 * character content (escape_for_text). */
char *escape_for_attribute(const char *value, char quote);
char *escape_for_text(const char *text);

/* Adds a splice to the list (a GArray of splice), taking bytes over. */
void add_splice(GArray *splices, gsize at, gsize length, char *bytes);

/* Sorts the splices; false when two of them overlap. */
gboolean sort_splices(GArray *splices);

/* The text with every (sorted) splice made. */
GString *apply_splices(const char *text, gsize length, const GArray *splices);
void free_splices(GArray *splices);

/* When only spaces and tabs stand between [*from, *to) and the line's
 * start and end, widens it to the whole line with its line break. */
gboolean line_of_its_own(const char *text, gsize length, gsize *from, gsize *to);

/* The line break and indentation in front of the tag at at ("" when it
 * does not start its line). */
char *indentation_before(const char *text, gsize at);

#endif /* TAGTREE_TOOL_SPLICE_H */
