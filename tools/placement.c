/* SPDX-License-Identifier: MIT */
/* Placement of add's new element: its bytes spliced after the last child,
 * into an element without children, or beside a named child, and its node
 * moved there in the tree; and the child of each match it goes beside. */
#include <stdio.h>
#include <string.h>

#include "base/xml_facts.h"
#include "edit_private.h"
#include "splice.h"

/* Text and tree are edited apart here. The two splice functions queue replacements on the
   session's list, at offsets measured in s->text, while edit_move_child relinks a node in memory,
   so both have to be given the same place or the edited bytes and the tree disagree.
   edit_children_beside chooses a child for each match, in an array parallel to the matches.
   edit_with_children then merges matches and children into one list in document order without
   duplicates, the form in which tool_new_records takes a selection. */
void edit_splice_new_child(edit_session *s, const element_record *record, gboolean holds_text,
                           const char *bytes)
{
    const char *nl = s->facts.line_end;
    const byte_span *span = &record->span;
    char *lead;

    /* The white space before the last child is repeated before the new one. With "\n  " in front
       of the last child, the new element gets a line of its own at the same depth, and what stands
       before the end tag stays there. */
    if (record->has_child) {
        lead = indentation_before(s->text, record->last_child.start);
        add_splice(s->splices, element_end(&record->last_child), 0, g_strconcat(lead, bytes, NULL));
    } else if (holds_text && span->end_length != 0) {
        /* White space added beside text would become part of that text, so the bytes go in bare.
           The null lead makes the g_free at the end do nothing. */
        lead = NULL;
        add_splice(s->splices, span->end, 0, g_strdup(bytes));
    } else {
        const char *indent, *step;
        char spaces[TAGTREE_INDENT_STEP + 1];
        gsize content = span->start + span->start_length;

        lead = indentation_before(s->text, span->start);
        /* The formats below write their own line breaks, so a leading "\r\n" or "\n" is skipped
           and indent keeps what follows it. */
        indent = lead[0] == '\r' ? lead + 2 : lead[0] == '\n' ? lead + 1 : lead;
        memset(spaces, ' ', TAGTREE_INDENT_STEP);
        spaces[TAGTREE_INDENT_STEP] = '\0';
        step = strchr(indent, '\t') != NULL ? "\t" : spaces;
        if (span->end_length == 0) {
            char *name = edit_written_name(s, record);

            /* An empty-element tag is opened up by replacing its last two bytes, "/>". For "<a/>"
               at offset 10, content is 14 and the splice covers 12 and 13, giving "<a>", an
               indented line for the child, and "</a>" on a line of its own. */
            add_splice(
                s->splices, content - 2, 2,
                g_strdup_printf(">%s%s%s%s%s%s</%s>", nl, indent, step, bytes, nl, indent, name));
            g_free(name);
        } else {
            gsize at = span->end;

            /* Steps back over the blanks before the end tag, but not into the start tag. In "<a>\n
               </a>" it stops just after the newline; the child's line goes in there and the two
               spaces remain as the end tag's indentation. */
            while (at > content && (s->text[at - 1] == ' ' || s->text[at - 1] == '\t'))
                at--;
            if (at > content && s->text[at - 1] == '\n') /* the end tag has its own line */
                add_splice(s->splices, at, 0, g_strdup_printf("%s%s%s%s", indent, step, bytes, nl));
            else
                add_splice(s->splices, span->end, 0,
                           g_strdup_printf("%s%s%s%s%s%s", nl, indent, step, bytes, nl, indent));
        }
    }
    g_free(lead);
}

void edit_splice_beside(edit_session *s, const element_record *beside, const char *bytes,
                        gboolean after)
{
    /* The sibling's own white space already serves whatever comes first. Going after, the new
       element therefore brings a copy ahead of itself; going before, it takes over the existing
       white space and leaves the copy for the sibling. */
    char *lead = indentation_before(s->text, beside->span.start);

    if (after)
        add_splice(s->splices, element_end(&beside->span), 0, g_strconcat(lead, bytes, NULL));
    else
        add_splice(s->splices, beside->span.start, 0, g_strconcat(bytes, lead, NULL));
    g_free(lead);
}

void edit_move_child(tagtree_node *parent, tagtree_node *child, tagtree_node *beside,
                     gboolean after)
{
    GList *cell = g_list_last(parent->children), *anchor = g_list_find(parent->children, beside);

    /* The child must be the last in the list, as a freshly appended node is. Otherwise, or when
       beside is no child of parent or the place is already right, the list stays as it is. */
    if (anchor == NULL || cell->data != child || (after && anchor->next == cell))
        return;
    /* The cell is unlinked without being freed, so that the same cell can be linked in again
       below. */
    parent->children = g_list_remove_link(parent->children, cell);
    if (after) {
        cell->prev = anchor;
        cell->next = anchor->next;
        if (anchor->next != NULL)
            anchor->next->prev = cell;
        anchor->next = cell;
    } else {
        /* Going before the first child changes the head of the list, so parent->children has to
           follow. */
        cell->next = anchor;
        cell->prev = anchor->prev;
        if (anchor->prev != NULL)
            anchor->prev->next = cell;
        else
            parent->children = cell;
        anchor->prev = cell;
    }
}

static int by_element(gconstpointer a, gconstpointer b)
{
    /* Compared rather than subtracted, since an unsigned difference can wrap and give the wrong
       sign. */
    guint x = ((const selected *)a)->index, y = ((const selected *)b)->index;

    return x < y ? -1 : x > y;
}

/* A child and its parent, to find the children of each parent. */
typedef struct {
    const tagtree_node *parent;
    selected child;
} child_of;

static int by_parent(gconstpointer a, gconstpointer b)
{
    /* The order of addresses means nothing in itself; it brings the children of one parent
       together. Within a parent they stand in document order, which the choice of first or last
       child relies on. */
    const child_of *x = a, *y = b;
    guintptr p = (guintptr)x->parent, q = (guintptr)y->parent;

    if (p != q)
        return p < q ? -1 : 1;
    return x->child.index < y->child.index ? -1 : x->child.index > y->child.index;
}

GArray *edit_children_beside(edit_session *s, const name_scope *scope, const GArray *matches,
                             int *status)
{
    const edit_request *request = s->request;
    GArray *children = tool_select_children(scope, matches, request->beside);
    GArray *pairs = g_array_sized_new(FALSE, FALSE, sizeof(child_of), children->len);
    GArray *besides = g_array_sized_new(FALSE, TRUE, sizeof(selected), matches->len);
    guint i;

    for (i = 0; i < children->len; i++) {
        child_of pair = {g_array_index(children, selected, i).node->parent,
                         g_array_index(children, selected, i)};

        g_array_append_val(pairs, pair);
    }
    g_array_free(children, TRUE);
    g_array_sort(pairs, by_parent);
    /* The array was made with clearing on, so growing it zeroes the entries. A match without such
       a child keeps a null node, which edit_with_children skips. */
    g_array_set_size(besides, matches->len);
    for (i = 0; i < matches->len; i++) {
        const selected *parent = &g_array_index(matches, selected, i);
        /* Index 0 sorts no later than any child of this parent, so the search lands on the
           parent's first pair. */
        child_of key = {parent->node, {NULL, 0}};
        guint low = 0, high = pairs->len;

        while (low < high) { /* the first pair of the parent, or where it would be */
            guint middle = low + (high - low) / 2;

            if (by_parent(&g_array_index(pairs, child_of, middle), &key) < 0)
                low = middle + 1;
            else
                high = middle;
        }
        if (low < pairs->len && g_array_index(pairs, child_of, low).parent == parent->node) {
            /* To go after, the last of the parent's chosen children counts; to go before, the
               first, where the search ended. */
            while (request->after && low + 1 < pairs->len &&
                   g_array_index(pairs, child_of, low + 1).parent == parent->node)
                low++;
            g_array_index(besides, selected, i) = g_array_index(pairs, child_of, low).child;
        } else if (!request->first) {
            name_scope named = *scope;
            char *path = tool_node_path(&named, parent->node);

            /* One match without the child is enough to give up the whole request, unless
               request->first allows it. */
            edit_say_where(s);
            fprintf(stderr, "%s has no child %s for the new %s to go %s; %s\n", path,
                    request->beside_step, request->name, request->after ? "after" : "before",
                    edit_left_as_it_was(s));
            g_free(path);
            *status = EXIT_NO_MATCH;
            g_array_free(pairs, TRUE);
            g_array_free(besides, TRUE);
            return NULL;
        }
    }
    g_array_free(pairs, TRUE);
    return besides;
}

GArray *edit_with_children(const GArray *matches, const GArray *besides)
{
    GArray *all = g_array_new(FALSE, FALSE, sizeof(selected));
    guint i, kept = 0;

    g_array_append_vals(all, matches->data, matches->len);
    for (i = 0; i < besides->len; i++)
        if (g_array_index(besides, selected, i).node != NULL)
            g_array_append_val(all, g_array_index(besides, selected, i));
    g_array_sort(all, by_element);
    /* Equal indices are now neighbours: 2, 4, 4, 7 becomes 2, 4, 7 with kept at 3. A match can
       also be the child chosen for another match. Since kept does not run ahead of i, no entry is
       overwritten before it is read. */
    for (i = 0; i < all->len; i++)
        if (kept == 0 ||
            g_array_index(all, selected, kept - 1).index != g_array_index(all, selected, i).index)
            g_array_index(all, selected, kept++) = g_array_index(all, selected, i);
    g_array_set_size(all, kept);
    return all;
}
