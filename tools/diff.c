/* SPDX-License-Identifier: MIT */
/* Unified diffs of edits. The edits say which bytes they changed, so the
 * diff needs no search: each changed region is widened to whole lines and
 * regions close together share a hunk. Linear in the document. */
#include "diff.h"

#include <stdio.h>
#include <string.h>

enum { CONTEXT = 3 };

typedef struct {
    const char *text;
    gsize length;
    gsize at;           /* a position known to start a line */
    unsigned long line; /* its number, from 0 */
} line_counter;

/* The line number of pos, which is at or after the counter's position. */
static unsigned long line_at(line_counter *counter, gsize pos)
{
    while (counter->at < pos) {
        const char *nl = memchr(counter->text + counter->at, '\n', pos - counter->at);

        if (nl == NULL)
            break;
        counter->line++;
        counter->at = (gsize)(nl - counter->text) + 1;
    }
    return counter->line;
}

static gsize line_start(const char *text, gsize pos)
{
    while (pos > 0 && text[pos - 1] != '\n')
        pos--;
    return pos;
}

static gsize line_end(const char *text, gsize length, gsize pos)
{
    const char *nl = pos < length ? memchr(text + pos, '\n', length - pos) : NULL;

    return nl != NULL ? (gsize)(nl - text) + 1 : length;
}

/* A changed region widened to whole lines on both sides. */
typedef struct {
    gsize old_from, old_to, new_from, new_to;
} line_region;

static line_region widen(const char *old, gsize old_length, const char *new_text,
                         const changed_region *change)
{
    line_region r;
    gsize end = change->old_at + change->old_length;
    gsize new_end = change->new_at + change->new_length;

    r.old_from = line_start(old, change->old_at);
    r.new_from = change->new_at - (change->old_at - r.old_from);
    /* The region ends where a line ends in both texts: at its own end when
     * it does, else at the end of the old line it ends in (after it, the
     * two texts are the same). */
    if ((end == 0 || old[end - 1] == '\n') && (new_end == 0 || new_text[new_end - 1] == '\n'))
        r.old_to = end;
    else
        r.old_to = line_end(old, old_length, end);
    r.new_to = new_end + (r.old_to - end);
    return r;
}

static void print_lines(char mark, const char *text, gsize from, gsize to)
{
    while (from < to) {
        gsize end = line_end(text, to, from);

        putchar(mark);
        fwrite(text + from, 1, end - from, stdout);
        if (text[end - 1] != '\n')
            fputs("\n\\ No newline at end of file\n", stdout);
        from = end;
    }
}

/* Moves pos back over up to n lines, not before floor. */
static gsize back_lines(const char *text, gsize pos, gsize floor, int n)
{
    while (n-- > 0 && pos > floor)
        pos = line_start(text, pos - 1);
    return pos < floor ? floor : pos;
}

static gsize forward_lines(const char *text, gsize length, gsize pos, gsize ceiling, int n)
{
    while (n-- > 0 && pos < ceiling)
        pos = line_end(text, length, pos);
    return pos > ceiling ? ceiling : pos;
}

static unsigned long count_lines(const char *text, gsize from, gsize to)
{
    unsigned long n = 0;

    while (from < to) {
        const char *nl = memchr(text + from, '\n', to - from);

        n++;
        from = nl != NULL ? (gsize)(nl - text) + 1 : to;
    }
    return n;
}

/* The change less the bytes it leaves as they were at either end. */
static changed_region trimmed(const char *old, const char *new_text, changed_region change)
{
    while (change.old_length > 0 && change.new_length > 0 &&
           old[change.old_at] == new_text[change.new_at]) {
        change.old_at++;
        change.new_at++;
        change.old_length--;
        change.new_length--;
    }
    while (change.old_length > 0 && change.new_length > 0 &&
           old[change.old_at + change.old_length - 1] ==
               new_text[change.new_at + change.new_length - 1]) {
        change.old_length--;
        change.new_length--;
    }
    return change;
}

void tool_print_diff(const char *label, const char *old, gsize old_length, const char *new_text,
                     gsize new_length, const GArray *changes)
{
    GArray *regions = g_array_new(FALSE, FALSE, sizeof(line_region));
    line_counter old_lines = {old, old_length, 0, 0}, new_lines = {new_text, new_length, 0, 0};
    changed_region whole = {0, old_length, 0, new_length};
    guint count = changes != NULL ? changes->len : 1;
    gsize done = 0;
    guint i, j;

    for (i = 0; i < count; i++) {
        changed_region change = trimmed(
            old, new_text, changes != NULL ? g_array_index(changes, changed_region, i) : whole);
        line_region r;
        line_region *last;

        if (change.old_length == 0 && change.new_length == 0)
            continue;
        r = widen(old, old_length, new_text, &change);
        last = regions->len > 0 ? &g_array_index(regions, line_region, regions->len - 1) : NULL;

        if (last != NULL && r.old_from <= last->old_to) {
            /* Sharing or next to a line: one region, which ends where the later one
             * does (the texts are the same only after the last change). */
            last->old_to = r.old_to;
            last->new_to = r.new_to;
        } else {
            g_array_append_val(regions, r);
        }
    }
    if (regions->len > 0) {
        printf("--- %s\n+++ %s\n", label, label);
    }
    for (i = 0; i < regions->len; i = j) {
        const line_region *first = &g_array_index(regions, line_region, i);
        const line_region *last;
        gsize from, to, new_from, new_to;

        /* Regions whose contexts meet share the hunk. */
        for (j = i + 1; j < regions->len; j++) {
            const line_region *before = &g_array_index(regions, line_region, j - 1);
            const line_region *next = &g_array_index(regions, line_region, j);

            if (count_lines(old, before->old_to, next->old_from) > 2 * CONTEXT)
                break;
        }
        last = &g_array_index(regions, line_region, j - 1);
        from = back_lines(old, first->old_from, done, CONTEXT);
        new_from = first->new_from - (first->old_from - from);
        to = forward_lines(old, old_length, last->old_to, old_length, CONTEXT);
        new_to = last->new_to + (to - last->old_to);
        {
            unsigned long old_start = line_at(&old_lines, from);
            unsigned long new_start = line_at(&new_lines, new_from);
            unsigned long old_count = count_lines(old, from, to);
            unsigned long new_count = count_lines(new_text, new_from, new_to);

            printf("@@ -%lu,%lu +%lu,%lu @@\n", old_count > 0 ? old_start + 1 : old_start,
                   old_count, new_count > 0 ? new_start + 1 : new_start, new_count);
        }
        {
            gsize at = from;
            guint k;

            for (k = i; k < j; k++) {
                const line_region *r = &g_array_index(regions, line_region, k);

                print_lines(' ', old, at, r->old_from);
                print_lines('-', old, r->old_from, r->old_to);
                print_lines('+', new_text, r->new_from, r->new_to);
                at = r->old_to;
            }
            print_lines(' ', old, at, to);
        }
        done = to;
    }
    g_array_free(regions, TRUE);
}

/* One group of the composed list, in current coordinates while it grows. */
typedef struct {
    gsize cur_from, cur_to;
    gsize old_from;
    gssize inner;  /* what the splices in the group added */
    gssize before; /* what the splices before it added */
} change_group;

/* The group as a changed region; offset is current minus old after it. */
static void close_group(GArray *out, const change_group *group, gssize offset)
{
    changed_region merged;

    merged.old_at = group->old_from;
    merged.old_length = (gsize)((gssize)group->cur_to - offset) - group->old_from;
    merged.new_at = (gsize)((gssize)group->cur_from + group->before);
    merged.new_length = (gsize)((gssize)(group->cur_to - group->cur_from) + group->inner);
    g_array_append_val(out, merged);
}

void tool_compose_changes(GArray *changes, const GArray *regions)
{
    GArray *out =
        g_array_sized_new(FALSE, FALSE, sizeof(changed_region), changes->len + regions->len);
    gssize offset = 0; /* current minus old, after the changes passed */
    gssize delta = 0;  /* new minus current, after the splices passed */
    change_group group = {0, 0, 0, 0, 0};
    gboolean open = FALSE;
    guint c = 0, r = 0;

    /* One forward pass over both lists, each in order and in current
     * coordinates: whatever meets or touches the open group joins it, and
     * a group's old bounds are its current ones less the changes before. */
    while (c < changes->len || r < regions->len) {
        const changed_region *change =
            c < changes->len ? &g_array_index(changes, changed_region, c) : NULL;
        const changed_region *splice =
            r < regions->len ? &g_array_index(regions, changed_region, r) : NULL;
        gboolean take_change =
            splice == NULL || (change != NULL && change->new_at <= splice->old_at);
        gsize from = take_change ? change->new_at : splice->old_at;
        gsize to =
            take_change ? change->new_at + change->new_length : splice->old_at + splice->old_length;

        if (open && from > group.cur_to) {
            close_group(out, &group, offset);
            open = FALSE;
        }
        if (!open) {
            group.cur_from = from;
            group.cur_to = to;
            group.old_from = take_change ? change->old_at : (gsize)((gssize)from - offset);
            group.inner = 0;
            group.before = delta;
            open = TRUE;
        } else if (to > group.cur_to) {
            group.cur_to = to;
        }
        if (take_change) {
            offset = (gssize)(change->new_at + change->new_length) -
                     (gssize)(change->old_at + change->old_length);
            c++;
        } else {
            gssize added = (gssize)splice->new_length - (gssize)splice->old_length;

            group.inner += added;
            delta += added;
            r++;
        }
    }
    if (open)
        close_group(out, &group, offset);
    g_array_set_size(changes, 0);
    g_array_append_vals(changes, out->data, out->len);
    g_array_free(out, TRUE);
}
