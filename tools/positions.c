/* SPDX-License-Identifier: MIT */
/* Where chosen elements stand in the document's bytes: one expat pass in
 * the tool's reading mode records their tags by expat's own positions,
 * their line, their last child and, when asked, their character data; a
 * small reader then finds the names and values inside one start tag. */
#include "positions.h"

#include <string.h>

#include "address.h"
#include "feed.h"

/* An element asked for that is open, and its depth. */
typedef struct {
    /* Points into the caller's records array, which must not grow while the parse runs. */
    element_record *record;
    /* Counts the element itself: 1 for the root. */
    guint depth;
    /* Held from the child's start until its end event, which no longer knows where the start tag
       was; the next direct child overwrites them. */
    gsize child_start, child_start_length; /* the direct child element now open */
} open_record;

typedef struct {
    XML_Parser parser;
    const char *text;
    gsize length;
    GArray *records;
    /* Only this one record is compared with each start tag, so records must be in ascending order
       of index without duplicates; one out of place would hide all those after it. */
    guint next;   /* the next record to meet */
    /* Used as the number of the element about to start, so the root is 0. */
    guint index;  /* elements started so far */
    guint depth;  /* elements open */
    /* A stack, outermost first, as one element asked for may lie inside another. */
    GArray *open; /* open_record */
    gboolean values;
    doc_facts *facts;
} locate_state;

/* The pointer is good only until the array grows: on_start must be done with it before it appends. */
static open_record *innermost(locate_state *state)
{
    return state->open->len > 0 ? &g_array_index(state->open, open_record, state->open->len - 1)
                                : NULL;
}

/* The record whose element holds the current event directly, or null. */
static element_record *holder(locate_state *state)
{
    open_record *top = innermost(state);

    /* The depths differ while a child that was not asked for is open. With <a> asked for at depth
       1 and <b> open inside it, the depth is 2, so text in <b> is not credited to <a>. */
    return top != NULL && top->depth == state->depth ? top->record : NULL;
}

static void on_declaration(void *data, const XML_Char *version, const XML_Char *encoding,
                           int standalone)
{
    locate_state *state = data;

    (void)version;
    (void)standalone;
    /* Copied because expat's string does not last beyond the handler; tool_clear_facts frees the
       copy. */
    if (encoding != NULL && state->facts != NULL)
        state->facts->encoding = g_strdup(encoding);
}

static gsize position(locate_state *state)
{
    XML_Index at = XML_GetCurrentByteIndex(state->parser);

    /* Expat reports a missing position as a negative number; G_MAXSIZE stands for it here and
       makes span_fits refuse the span. */
    return at < 0 ? G_MAXSIZE : (gsize)at;
}

static void on_start(void *data, const XML_Char *name, const XML_Char **atts)
{
    locate_state *state = data;
    guint index = state->index++;

    open_record *top = innermost(state);

    (void)name;
    (void)atts;
    /* Has to run before the depth is raised: equal depths mean that the new element is a direct
       child of the innermost one asked for. */
    if (top != NULL && top->depth == state->depth) {
        top->child_start = position(state);
        top->child_start_length = (gsize)XML_GetCurrentByteCount(state->parser);
    }
    state->depth++;
    if (state->next < state->records->len &&
        g_array_index(state->records, element_record, state->next).index == index) {
        element_record *record = &g_array_index(state->records, element_record, state->next++);
        open_record open = {record, state->depth, 0, 0};

        record->found = TRUE;
        record->span.start = position(state);
        record->span.start_length = (gsize)XML_GetCurrentByteCount(state->parser);
        record->line = (unsigned long)XML_GetCurrentLineNumber(state->parser);
        /* Created even if no text follows, so an empty element gives an empty string, and null
           means that values were not wanted. */
        if (state->values)
            record->value = g_string_new(NULL);
        g_array_append_val(state->open, open);
    }
}

/* Whether a span really holds the tags it should: positions reported from
 * inside an entity's replacement text point at the reference instead. */
static gboolean span_fits(const locate_state *state, const byte_span *span)
{
    const char *t = state->text;
    gsize start_end = span->start + span->start_length;

    /* Three bytes is the shortest start tag, <a>. The position and bounds are tested first, as the
       comparisons after them index the text. */
    if (span->start == G_MAXSIZE || span->start_length < 3 || start_end > state->length ||
        t[span->start] != '<' || t[start_end - 1] != '>')
        return FALSE;
    /* Expat gives the end event of an empty-element tag a length of 0, so such a span must close
       with "/>" in its start tag. */
    if (span->end_length == 0)
        return t[start_end - 2] == '/';
    /* Ruling out G_MAXSIZE first keeps the sum on the next line from wrapping round. */
    return span->end != G_MAXSIZE && span->end >= start_end &&
           span->end + span->end_length <= state->length && t[span->end] == '<' &&
           t[span->end + 1] == '/' && t[span->end + span->end_length - 1] == '>' &&
           t[start_end - 2] != '/';
}

static void on_end(void *data, const XML_Char *name)
{
    locate_state *state = data;
    /* Looked up before the depth is lowered, so a match is the ending element itself, not its
       parent. */
    element_record *record = holder(state);
    open_record *top;

    (void)name;
    if (record != NULL) {
        record->span.end = position(state);
        record->span.end_length = (gsize)XML_GetCurrentByteCount(state->parser);
        /* <a/> at offset 10 has start_length 4, so its end is put at 14, just past the tag. */
        if (record->span.end_length == 0)
            record->span.end = record->span.start + record->span.start_length;
        record->fits = span_fits(state, &record->span);
        /* Popped before the parent is looked at below, so that one end event can both close a
           record and be the last child of the record around it. */
        g_array_set_size(state->open, state->open->len - 1);
    }
    state->depth--;
    top = innermost(state);
    if (top != NULL && top->depth == state->depth) {
        /* A direct child of an element asked for ended: the last one to
         * end is its last child. */
        byte_span *child = &top->record->last_child;

        top->record->has_child = TRUE;
        /* Still the start of this child: elements nested deeper fail the depth test in on_start
           and leave it alone. */
        child->start = top->child_start;
        child->start_length = top->child_start_length;
        child->end = position(state);
        child->end_length = (gsize)XML_GetCurrentByteCount(state->parser);
        if (child->end_length == 0)
            child->end = child->start + child->start_length;
        top->record->last_child_fits = span_fits(state, child);
    }
}

static void on_text(void *data, const XML_Char *text, int length)
{
    locate_state *state = data;
    element_record *record = holder(state);

    /* Expat may deliver one run of text in several pieces, without a terminator, hence the append
       by length. CDATA content arrives here too and does not set holds_markup. */
    if (record != NULL && record->value != NULL)
        g_string_append_len(record->value, text, length);
}

static void on_markup(locate_state *state)
{
    element_record *record = holder(state);

    /* Only comments and processing instructions directly inside the element count; those within a
       child leave its parent's record unmarked. */
    if (record != NULL)
        record->holds_markup = TRUE;
}

static void on_comment(void *data, const XML_Char *text)
{
    (void)text;
    on_markup(data);
}

static void on_instruction(void *data, const XML_Char *target, const XML_Char *text)
{
    (void)target;
    (void)text;
    on_markup(data);
}

/* Fills the records in place. When the parse fails, those met before the error stay filled, so the
   result must be checked before they are used. */
gboolean tool_locate(const char *text, gsize length, gboolean no_ns, GArray *records,
                     gboolean values, doc_facts *facts)
{
    locate_state state;
    const char *first_line_end = memchr(text, '\n', length);
    gboolean ok;

    memset(&state, 0, sizeof state);
    state.parser = tool_parser_create(no_ns);
    state.text = text;
    state.length = length;
    state.records = records;
    state.open = g_array_new(FALSE, FALSE, sizeof(open_record));
    state.values = values;
    state.facts = facts;
    if (facts != NULL) {
        facts->encoding = NULL;
        /* The first line break decides for the whole document, and "\n" is the answer when there
           is none. Comparing with text keeps the look at the previous byte inside the buffer. The
           string is a literal, not to be freed. */
        facts->line_end =
            first_line_end != NULL && first_line_end > text && first_line_end[-1] == '\r' ? "\r\n"
                                                                                          : "\n";
    }
    XML_SetUserData(state.parser, &state);
    XML_SetXmlDeclHandler(state.parser, on_declaration);
    XML_SetElementHandler(state.parser, on_start, on_end);
    XML_SetCharacterDataHandler(state.parser, on_text);
    XML_SetCommentHandler(state.parser, on_comment);
    XML_SetProcessingInstructionHandler(state.parser, on_instruction);
    ok = tool_feed(state.parser, text, length);
    XML_ParserFree(state.parser);
    g_array_free(state.open, TRUE);
    return ok;
}

/* Keeps the order of the selection, which must be ascending by index for both tool_locate and
   tool_record_of. The zeroed fields mean "not found" until the parse fills them. */
GArray *tool_new_records(const GArray *selection)
{
    GArray *records = g_array_sized_new(FALSE, TRUE, sizeof(element_record), selection->len);
    guint i;

    for (i = 0; i < selection->len; i++) {
        element_record record;

        memset(&record, 0, sizeof record);
        record.index = g_array_index(selection, selected, i).index;
        g_array_append_val(records, record);
    }
    return records;
}

void tool_free_records(GArray *records)
{
    guint i;

    if (records == NULL)
        return;
    for (i = 0; i < records->len; i++) {
        element_record *record = &g_array_index(records, element_record, i);

        if (record->value != NULL)
            g_string_free(record->value, TRUE);
    }
    g_array_free(records, TRUE);
}

/* Binary search over ascending indexes. Among 2, 5, 9, looking for 6 tries 5, then 9, and ends
   with low = high = 2 and null. The result points into the array and is not a copy. */
element_record *tool_record_of(GArray *records, guint index)
{
    guint low = 0, high = records->len;

    while (low < high) {
        guint middle = low + (high - low) / 2;
        guint at = g_array_index(records, element_record, middle).index;

        if (at == index)
            return &g_array_index(records, element_record, middle);
        if (at < index)
            low = middle + 1;
        else
            high = middle;
    }
    return NULL;
}

void tool_clear_facts(doc_facts *facts)
{
    g_clear_pointer(&facts->encoding, g_free);
}

static gboolean is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/* "<" name, then (space name space? "=" space? quoted value)*, space?,
 * "/"? ">". */
gboolean read_start_tag(const char *t, const byte_span *span, start_tag *tag)
{
    /* end is the offset of the closing ">", taken from the span because a quoted value may itself
       contain that character. The span must be one that span_fits accepted. */
    gsize p = span->start + 1, end = span->start + span->start_length - 1;

    tag->attributes = g_array_new(FALSE, FALSE, sizeof(raw_attribute));
    tag->qname_start = p;
    while (p < end && !is_space(t[p]) && t[p] != '/')
        p++;
    /* Without attributes the tail is the end of the name; later it moves to just past the last
       closing quote. In <a b="1"/> from offset 0, the name is 1 to 2, the value 6 to 7 and the
       tail 8. */
    tag->qname_end = tag->tail = p;
    tag->empty = t[end - 1] == '/';
    for (;;) {
        raw_attribute attribute;

        /* Taken before the white space, so the range from lead to the closing quote covers the
           attribute with its separator. */
        attribute.lead = p;
        while (p < end && is_space(t[p]))
            p++;
        if (p >= end || t[p] == '/')
            return TRUE;
        attribute.name_start = p;
        while (p < end && !is_space(t[p]) && t[p] != '=')
            p++;
        attribute.name_end = p;
        while (p < end && t[p] != '\'' && t[p] != '"')
            p++;
        /* The array exists on failure as well, so clear_start_tag is due whatever the result. */
        if (p >= end)
            return FALSE;
        attribute.quote = t[p];
        attribute.value_start = ++p;
        /* Only the opening kind of quote ends the value; the other kind, "/" and "=" may occur
           inside it. */
        while (p < end && t[p] != attribute.quote)
            p++;
        if (p >= end)
            return FALSE;
        attribute.value_end = p++;
        tag->tail = p;
        g_array_append_val(tag->attributes, attribute);
    }
}

void clear_start_tag(start_tag *tag)
{
    g_array_free(tag->attributes, TRUE);
}

/* The offset just past the element: <a></a> at 10 has its end tag at 13 with length 4, which gives
   17. */
gsize element_end(const byte_span *span)
{
    return span->end_length == 0 ? span->start + span->start_length : span->end + span->end_length;
}
