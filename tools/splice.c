/* SPDX-License-Identifier: MIT */
/* Splices: new bytes escaped for their place, and a list of replacements
 * applied to the original text in one pass. */
#include <string.h>

#include "splice.h"

/* s escaped for its place: an attribute value quoted with quote, or
 * character content when quote is 0. In a value, tab, line feed and
 * carriage return become character references, which attribute-value
 * normalization leaves as they are; in text, '>' is escaped too, so that
 * "]]>" cannot appear. */
static char *escape_for(const char *s, char quote)
{
    GString *out = g_string_new(NULL);

    for (; *s != '\0'; s++) {
        const char *reference = NULL;
        switch (*s) {
        case '&':
            reference = "&amp;";
            break;
        case '<':
            reference = "&lt;";
            break;
        case '>':
            reference = quote ? NULL : "&gt;";
            break;
        case '\t':
            reference = quote ? "&#9;" : NULL;
            break;
        case '\n':
            reference = quote ? "&#10;" : NULL;
            break;
        case '\r':
            reference = "&#13;";
            break;
        case '"':
            reference = quote == '"' ? "&quot;" : NULL;
            break;
        case '\'':
            reference = quote == '\'' ? "&apos;" : NULL;
            break;
        }
        if (reference)
            g_string_append(out, reference);
        else
            g_string_append_c(out, *s);
    }
    return g_string_free(out, FALSE);
}

char *escape_for_attribute(const char *value, char quote)
{
    return escape_for(value, quote);
}

char *escape_for_text(const char *text)
{
    return escape_for(text, 0);
}

void add_splice(GArray *splices, gsize at, gsize length, char *bytes)
{
    splice s = {at, length, bytes};

    g_array_append_val(splices, s);
}

static gint by_position(gconstpointer a, gconstpointer b)
{
    const splice *x = a, *y = b;

    return x->at < y->at ? -1 : x->at > y->at ? 1 : 0;
}

gboolean sort_splices(GArray *splices)
{
    guint i;

    g_array_sort(splices, by_position);
    for (i = 1; i < splices->len; i++) {
        const splice *before = &g_array_index(splices, splice, i - 1);

        if (g_array_index(splices, splice, i).at < before->at + before->length)
            return FALSE;
    }
    return TRUE;
}

GString *apply_splices(const char *text, gsize length, const GArray *splices)
{
    gsize size = length, copied = 0;
    GString *out;
    guint i;

    /* Sized exactly, so that a large document is not copied into twice
     * its size as the string grows. */
    for (i = 0; i < splices->len; i++) {
        const splice *s = &g_array_index(splices, splice, i);

        size = size - s->length + strlen(s->bytes);
    }
    out = g_string_sized_new(size + 1);
    for (i = 0; i < splices->len; i++) {
        const splice *s = &g_array_index(splices, splice, i);

        g_string_append_len(out, text + copied, (gssize)(s->at - copied));
        g_string_append(out, s->bytes);
        copied = s->at + s->length;
    }
    g_string_append_len(out, text + copied, (gssize)(length - copied));
    return out;
}

void free_splices(GArray *splices)
{
    guint i;

    for (i = 0; i < splices->len; i++)
        g_free(g_array_index(splices, splice, i).bytes);
    g_array_free(splices, TRUE);
}

gboolean line_of_its_own(const char *text, gsize length, gsize *from, gsize *to)
{
    gsize start = *from, end = *to;

    while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t'))
        start--;
    if (start > 0 && text[start - 1] != '\n')
        return FALSE;
    while (end < length && (text[end] == ' ' || text[end] == '\t' || text[end] == '\r'))
        end++;
    if (end < length && text[end] != '\n')
        return FALSE;
    *from = start;
    *to = end < length ? end + 1 : end;
    return TRUE;
}

char *indentation_before(const char *text, gsize at)
{
    gsize start = at;

    while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t'))
        start--;
    if (start == 0 || text[start - 1] != '\n')
        return g_strdup("");
    start--;
    if (start > 0 && text[start - 1] == '\r')
        start--;
    return g_strndup(text + start, at - start);
}
