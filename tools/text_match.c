/* SPDX-License-Identifier: MIT */
/* Texts compared as XPath reads them. An element's string value is all
 * the character data inside it, a text node a run of it between markup;
 * both end with the last bytes of character data met so far, so a ring
 * of the longest text's length is enough to compare them when they end,
 * in time linear in the document whatever its depth. */
#include "text_match.h"

#include <string.h>

#include "feed.h"

typedef struct {
    guint index;
    gsize value_start; /* character data before the element began */
    gsize run_start;   /* ... before its current text node began */
    guint32 value_bits, text_bits;
} open_element;

typedef struct {
    const GPtrArray *texts;
    gsize *lengths;
    char *ring; /* the last `size` bytes of character data */
    gsize size;
    gsize total; /* bytes of character data so far */
    guint index;
    GArray *open; /* open_element */
    GArray *marks;
} match_state;

/* Whether the last length bytes of character data are text. */
static gboolean ends_with(const match_state *state, const char *text, gsize length)
{
    gsize at = (state->total - length) % (state->size > 0 ? state->size : 1), i;

    for (i = 0; i < length; i++, at = at + 1 == state->size ? 0 : at + 1)
        if (state->ring[at] != text[i])
            return FALSE;
    return TRUE;
}

/* The bits of the texts that the last length bytes are. */
static guint32 matching(const match_state *state, gsize length)
{
    guint32 bits = 0;
    guint i;

    for (i = 0; i < state->texts->len; i++)
        if (state->lengths[i] == length &&
            ends_with(state, g_ptr_array_index(state->texts, i), length))
            bits |= (guint32)1 << i;
    return bits;
}

static open_element *innermost(match_state *state)
{
    return state->open->len > 0 ? &g_array_index(state->open, open_element, state->open->len - 1)
                                : NULL;
}

/* The innermost element's text node, if one is running, ends here. */
static void end_run(match_state *state)
{
    open_element *top = innermost(state);

    if (top == NULL)
        return;
    if (state->total > top->run_start)
        top->text_bits |= matching(state, state->total - top->run_start);
    top->run_start = state->total;
}

static void on_start(void *data, const XML_Char *name, const XML_Char **atts)
{
    match_state *state = data;
    open_element element = {state->index++, state->total, state->total, 0, 0};

    (void)name;
    (void)atts;
    end_run(state);
    g_array_append_val(state->open, element);
}

static void on_end(void *data, const XML_Char *name)
{
    match_state *state = data;
    open_element *top = innermost(state);

    (void)name;
    end_run(state);
    top->value_bits = matching(state, state->total - top->value_start);
    if (top->value_bits != 0 || top->text_bits != 0) {
        text_marks marks = {top->index, top->value_bits, top->text_bits};

        g_array_append_val(state->marks, marks);
    }
    g_array_set_size(state->open, state->open->len - 1);
    if ((top = innermost(state)) != NULL)
        top->run_start = state->total;
}

static void on_text(void *data, const XML_Char *text, int length)
{
    match_state *state = data;
    gsize n = (gsize)length, from = 0;

    if (state->size > 0) {
        gsize at;

        if (n > state->size)
            from = n - state->size; /* only the last bytes can matter */
        at = (state->total + from) % state->size;
        for (; from < n; from++, at = at + 1 == state->size ? 0 : at + 1)
            state->ring[at] = text[from];
    }
    state->total += n;
}

static void on_comment(void *data, const XML_Char *text)
{
    (void)text;
    end_run(data);
}

static void on_instruction(void *data, const XML_Char *target, const XML_Char *text)
{
    (void)target;
    (void)text;
    end_run(data);
}

static int by_index(gconstpointer a, gconstpointer b)
{
    guint x = ((const text_marks *)a)->index, y = ((const text_marks *)b)->index;

    return x < y ? -1 : x > y;
}

GArray *tool_match_texts(const char *text, gsize length, gboolean no_ns, const GPtrArray *texts)
{
    match_state state;
    XML_Parser parser = tool_parser_create(no_ns);
    gboolean ok;
    guint i;

    memset(&state, 0, sizeof state);
    state.texts = texts;
    state.lengths = g_new(gsize, texts->len + 1);
    for (i = 0; i < texts->len; i++) {
        state.lengths[i] = strlen(g_ptr_array_index(texts, i));
        state.size = MAX(state.size, state.lengths[i]);
    }
    state.ring = g_malloc(state.size + 1);
    state.open = g_array_new(FALSE, FALSE, sizeof(open_element));
    state.marks = g_array_new(FALSE, FALSE, sizeof(text_marks));
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetCommentHandler(parser, on_comment);
    XML_SetProcessingInstructionHandler(parser, on_instruction);
    ok = tool_feed(parser, text, length);
    XML_ParserFree(parser);
    g_free(state.lengths);
    g_free(state.ring);
    g_array_free(state.open, TRUE);
    if (!ok) {
        g_array_free(state.marks, TRUE);
        return NULL;
    }
    /* elements end in post-order; the walk that reads the marks goes in
     * document order */
    g_array_sort(state.marks, by_index);
    return state.marks;
}
