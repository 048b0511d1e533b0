/* SPDX-License-Identifier: MIT */
/* The elements of coming edits, located ahead, and the bytes waiting to
 * change: the records sit in document order for the pass that fills them,
 * with an index by node for the edits that look them up; the waiting
 * changes sit in a balanced tree by position, so that an edit finds in
 * logarithmic time whether one touches the bytes it reads. */
#include "lookahead.h"

#include <string.h>

#include "splice.h"

typedef struct {
    const tagtree_node *node;
    guint record;
} located_node;

struct lookahead {
    GArray *records; /* element_record, by index; null when none are located */
    GArray *nodes;   /* located_node, by node */
    GTree *changes;  /* position -> the furthest end of a change starting there */
};

static gint by_position(gconstpointer a, gconstpointer b)
{
    gsize x = GPOINTER_TO_SIZE(a), y = GPOINTER_TO_SIZE(b);

    return x < y ? -1 : x > y ? 1 : 0;
}

static gint by_index(gconstpointer a, gconstpointer b)
{
    guint x = ((const selected *)a)->index, y = ((const selected *)b)->index;

    return x < y ? -1 : x > y ? 1 : 0;
}

static gint by_node(gconstpointer a, gconstpointer b)
{
    guintptr x = (guintptr)((const located_node *)a)->node;
    guintptr y = (guintptr)((const located_node *)b)->node;

    return x < y ? -1 : x > y ? 1 : 0;
}

lookahead *lookahead_new(void)
{
    lookahead *ahead = g_new0(lookahead, 1);

    ahead->changes = g_tree_new(by_position);
    return ahead;
}

void lookahead_free(lookahead *ahead)
{
    if (ahead == NULL)
        return;
    lookahead_forget(ahead);
    g_tree_destroy(ahead->changes);
    g_free(ahead);
}

void lookahead_forget(lookahead *ahead)
{
    tool_free_records(ahead->records);
    ahead->records = NULL;
    if (ahead->nodes != NULL)
        g_array_free(ahead->nodes, TRUE);
    ahead->nodes = NULL;
}

void lookahead_learn(lookahead *ahead, const char *text, gsize length, gboolean no_ns,
                     const GArray *elements, doc_facts *facts)
{
    GArray *sorted = g_array_sized_new(FALSE, FALSE, sizeof(selected), elements->len);
    guint i, kept = 0;

    lookahead_forget(ahead);
    g_array_append_vals(sorted, elements->data, elements->len);
    g_array_sort(sorted, by_index);
    for (i = 0; i < sorted->len; i++)
        if (kept == 0 || g_array_index(sorted, selected, kept - 1).index !=
                             g_array_index(sorted, selected, i).index)
            g_array_index(sorted, selected, kept++) = g_array_index(sorted, selected, i);
    g_array_set_size(sorted, kept);
    ahead->records = tool_new_records(sorted);
    tool_locate(text, length, no_ns, ahead->records, FALSE, facts);
    ahead->nodes = g_array_sized_new(FALSE, FALSE, sizeof(located_node), kept);
    for (i = 0; i < kept; i++) {
        located_node one = {g_array_index(sorted, selected, i).node, i};

        g_array_append_val(ahead->nodes, one);
    }
    g_array_sort(ahead->nodes, by_node);
    g_array_free(sorted, TRUE);
}

static const element_record *located(const lookahead *ahead, const tagtree_node *node)
{
    guint low = 0, high = ahead->nodes->len;

    while (low < high) {
        guint middle = low + (high - low) / 2;
        const located_node *one = &g_array_index(ahead->nodes, located_node, middle);

        if (one->node == node)
            return &g_array_index(ahead->records, element_record, one->record);
        if ((guintptr)one->node < (guintptr)node)
            low = middle + 1;
        else
            high = middle;
    }
    return NULL;
}

/* Whether a waiting change starts at or before to and ends at or after
 * from. The changes do not overlap, so the one that starts last at or
 * before to also ends last among them. */
static gboolean touched(const lookahead *ahead, gsize from, gsize to)
{
    GTreeNode *after = g_tree_upper_bound(ahead->changes, GSIZE_TO_POINTER(to));
    GTreeNode *before =
        after != NULL ? g_tree_node_previous(after) : g_tree_node_last(ahead->changes);

    return before != NULL && GPOINTER_TO_SIZE(g_tree_node_value(before)) >= from;
}

/* The bytes [*from, *to) of record that reach names, with the indentation
 * before them and the rest of their last line. */
static void reach_of(const char *text, gsize length, const element_record *record, edit_reach reach,
                     gsize *from, gsize *to)
{
    gsize start = record->span.start, end = element_end(&record->span);

    if (reach == REACH_START_TAG)
        end = start + record->span.start_length;
    else if (reach == REACH_LAST_CHILD_ON && record->has_child)
        start = record->last_child.start;
    while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t'))
        start--;
    if (start > 0 && text[start - 1] == '\n')
        start--;
    if (start > 0 && text[start - 1] == '\r')
        start--;
    while (end < length && (text[end] == ' ' || text[end] == '\t' || text[end] == '\r'))
        end++;
    if (end < length && text[end] == '\n')
        end++;
    *from = start;
    *to = end;
}

gboolean lookahead_records(const lookahead *ahead, const char *text, gsize length,
                           const GArray *matches, const edit_reach *reaches, GArray *records)
{
    guint i;

    if (ahead->records == NULL)
        return FALSE;
    for (i = 0; i < matches->len; i++) {
        const element_record *record = located(ahead, g_array_index(matches, selected, i).node);
        gsize from, to;

        if (record == NULL || !record->found)
            return FALSE;
        reach_of(text, length, record, reaches[i], &from, &to);
        if (touched(ahead, from, to))
            return FALSE;
    }
    for (i = 0; i < matches->len; i++) {
        element_record *record = &g_array_index(records, element_record, i);

        guint index = record->index;

        *record = *located(ahead, g_array_index(matches, selected, i).node);
        record->index = index;
        record->value = NULL;
    }
    return TRUE;
}

void lookahead_note_changes(lookahead *ahead, const GArray *splices)
{
    guint i;

    for (i = 0; i < splices->len; i++) {
        const splice *one = &g_array_index(splices, splice, i);
        gpointer at = GSIZE_TO_POINTER(one->at), end;
        gsize reach = one->at + one->length;

        if (g_tree_lookup_extended(ahead->changes, at, NULL, &end) && GPOINTER_TO_SIZE(end) > reach)
            reach = GPOINTER_TO_SIZE(end);
        g_tree_insert(ahead->changes, at, GSIZE_TO_POINTER(reach));
    }
}

void lookahead_clear_changes(lookahead *ahead)
{
    g_tree_destroy(ahead->changes);
    ahead->changes = g_tree_new(by_position);
}
