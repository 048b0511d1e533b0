/* SPDX-License-Identifier: MIT */
/* positions.h: where chosen elements stand in a document's bytes, and what
 * they hold, from one expat pass in the tool's reading mode. Elements are
 * numbered in document order, which is the order of the library's depth
 * walk; the pass keeps records only for the elements asked for, so its
 * memory follows them and the depth of the document, not its size. */
#ifndef TAGTREE_TOOL_POSITIONS_H
#define TAGTREE_TOOL_POSITIONS_H

#include <glib.h>

typedef struct {
    gsize start, start_length; /* the start tag, or the empty-element tag */
    gsize end, end_length;     /* the end tag; end_length 0 for an empty-element tag */
} byte_span;

typedef struct {
    guint index; /* asked for: the element's number in document order */
    gboolean found;
    byte_span span;
    gboolean fits;         /* the span holds the element's own tags (not an entity's) */
    unsigned long line;    /* of its start tag, from 1 */
    gboolean holds_markup; /* a comment or processing instruction directly inside */
    gboolean has_child;    /* the last child element's span follows */
    byte_span last_child;
    gboolean last_child_fits;
    GString *value; /* with values asked for: the character data directly inside */
} element_record;

typedef struct {
    char *encoding;       /* as declared, or null */
    const char *line_end; /* "\r\n" when the document's first line ends so */
} doc_facts;

/* Fills the records (an array of element_record, sorted by index, each
 * with its index set) from text; with values, each record's value too.
 * False when expat rejects the text. */
gboolean tool_locate(const char *text, gsize length, gboolean no_ns, GArray *records,
                     gboolean values, doc_facts *facts);

/* A new array of records for the indices in the selection (a GArray of
 * selected, in document order) and the count of them found. */
GArray *tool_new_records(const GArray *selection);
void tool_free_records(GArray *records);
element_record *tool_record_of(GArray *records, guint index);
void tool_clear_facts(doc_facts *facts);

typedef struct {
    gsize name_start, name_end;
    gsize value_start, value_end; /* inside the quotes */
    char quote;
    gsize lead; /* where the white space before the name starts */
} raw_attribute;

typedef struct {
    gsize qname_start, qname_end;
    GArray *attributes; /* raw_attribute, as written */
    gsize tail;         /* end of the last name or value: where a new one goes */
    gboolean empty;     /* ends with "/>" */
} start_tag;

/* Reads the start tag at span (one that expat has accepted). */
gboolean read_start_tag(const char *text, const byte_span *span, start_tag *tag);
void clear_start_tag(start_tag *tag);

/* The first byte after the element. */
gsize element_end(const byte_span *span);

#endif /* TAGTREE_TOOL_POSITIONS_H */
