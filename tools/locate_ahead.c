/* SPDX-License-Identifier: MIT */
/* Where the elements of the requests stand in the text as it stands: the
 * coming requests' elements located ahead in one pass, the waiting splices
 * made on the text when they no longer serve, and the records of what a
 * request acts on. */
#include <stdio.h>
#include <string.h>

#include "diff.h"
#include "edit_private.h"
#include "splice.h"

/* Why no byte of the document can be spliced, or null. */
static const char *whole_text_reason(const doc_facts *facts)
{
    const char *encoding = facts->encoding;

    if (encoding != NULL && g_ascii_strcasecmp(encoding, "UTF-8") != 0 &&
        g_ascii_strcasecmp(encoding, "US-ASCII") != 0 && g_ascii_strcasecmp(encoding, "ASCII") != 0)
        return "it is not in UTF-8 or ASCII";
    return NULL;
}

gboolean edit_numbers_apart(const edit_session *s)
{
    return s->reshaped && s->ns != NULL && !ns_declared_on_root_only(s->ns);
}

/* The bytes of the elements a request acts on that it reads and changes. */
static edit_reach reach_of_request(const edit_request *request)
{
    if (request->kind == EDIT_SET || (request->kind == EDIT_RM && request->attr != NULL))
        return REACH_START_TAG;
    return request->kind == EDIT_ADD ? REACH_LAST_CHILD_ON : REACH_ELEMENT;
}

/* The edited text once the (ordered) splices are made; the old text is
 * released unless it is the original. */
static void make_splices(edit_session *s, const GArray *splices)
{
    GArray *regions = g_array_sized_new(FALSE, FALSE, sizeof(changed_region), splices->len);
    GString *edited;
    guint i;

    for (i = 0; i < splices->len; i++) {
        const splice *one = &g_array_index(splices, splice, i);
        changed_region region = {one->at, one->length, 0, strlen(one->bytes)};

        g_array_append_val(regions, region);
    }
    edited = apply_splices(s->text, s->length, splices);
    tool_compose_changes(s->changes, regions);
    g_array_free(regions, TRUE);
    if (s->text != s->original.bytes)
        g_free(s->text);
    s->length = edited->len;
    s->text = g_string_free(edited, FALSE);
    ns_table_free(s->ns);
    s->ns = NULL;
}

gboolean edit_make_pending(edit_session *s)
{
    ns_table *ns = s->ns;

    if (s->pending->len == 0)
        return TRUE;
    if (!sort_splices(s->pending)) {
        edit_say_where(s);
        fprintf(stderr, "the edits of the script overlap; %s\n", edit_left_as_it_was(s));
        return FALSE;
    }
    if (edit_numbers_apart(s)) {
        ns_table_free(ns);
        ns = NULL;
    }
    s->ns = NULL; /* kept from make_splices */
    make_splices(s, s->pending);
    s->ns = ns;
    free_splices(s->pending);
    s->pending = g_array_new(FALSE, FALSE, sizeof(splice));
    lookahead_clear_changes(s->ahead);
    lookahead_forget(s->ahead);
    s->reshaped = FALSE;
    return TRUE;
}

gboolean edit_reads_texts(const edit_request *request)
{
    return tool_address_reads_texts(request->address) ||
           (request->beside != NULL && tool_address_reads_texts(request->beside));
}

/* Locates, in one pass over the text as it stands, what the requests from
 * the current one on select in the tree as it stands: all of them at
 * first, then twice as many as the last such pass served before one
 * missed, so that a script whose edits keep meeting each other's bytes
 * pays about a pass per edit, and one whose edits keep apart one pass in
 * all. */
static void locate_ahead(edit_session *s)
{
    name_scope scope = edit_scope_of(s);
    GArray *elements = g_array_new(FALSE, FALSE, sizeof(selected));
    guint served = s->current - s->ahead_from, i, end;

    end = s->ahead_end == 0 ? s->requests->len : s->current + MAX(2 * served, 1);
    end = MIN(end, s->requests->len);
    for (i = s->current; i < end; i++) {
        const edit_request *request = g_ptr_array_index(s->requests, i);
        GArray *matches;

        /* A coming request that compares texts makes the waiting splices
         * first and locates anew, so what it selects now is not looked
         * up. */
        if (i > s->current && edit_reads_texts(request))
            continue;
        matches = tool_select(&scope, request->address, request->tests);
        if (matches->len > 1 && !request->all)
            g_array_set_size(matches, 1);
        if (matches->len == 0 && request->create)
            edit_add_creation_parent(&scope, request, elements);
        if (request->kind == EDIT_ADD && request->beside != NULL && matches->len > 0) {
            GArray *children = tool_select_children(&scope, matches, request->beside);

            g_array_append_vals(elements, children->data, children->len);
            g_array_free(children, TRUE);
        }
        g_array_append_vals(elements, matches->data, matches->len);
        g_array_free(matches, TRUE);
    }
    tool_clear_facts(&s->facts);
    lookahead_learn(s->ahead, s->text, s->length, s->options->no_ns, elements, &s->facts);
    s->whole_reason = whole_text_reason(&s->facts);
    s->ahead_from = s->current;
    s->ahead_end = end;
    g_array_free(elements, TRUE);
}

/* What the request reads and changes of each element to locate: the
 * children that add places its element beside are read whole (the
 * indentation before them, their start or their end). */
static edit_reach *reaches_of(const edit_request *request, const GArray *elements,
                              const GArray *besides)
{
    edit_reach *reaches = g_new(edit_reach, MAX(elements->len, 1));
    GHashTable *beside_nodes = g_hash_table_new(NULL, NULL);
    guint i;

    for (i = 0; besides != NULL && i < besides->len; i++)
        if (g_array_index(besides, selected, i).node != NULL)
            g_hash_table_add(beside_nodes, g_array_index(besides, selected, i).node);
    for (i = 0; i < elements->len; i++)
        reaches[i] = g_hash_table_contains(beside_nodes, g_array_index(elements, selected, i).node)
                         ? REACH_ELEMENT
                         : reach_of_request(request);
    g_hash_table_destroy(beside_nodes);
    return reaches;
}

GArray *edit_locate(edit_session *s, const GArray *matches, const GArray *besides)
{
    GArray *records = tool_new_records(matches);
    edit_reach *reaches = reaches_of(s->request, matches, besides);
    gboolean known;
    guint i;

    if (s->rewrite != NULL) {
        g_free(reaches);
        return records;
    }
    known = s->current < s->ahead_end &&
            lookahead_records(s->ahead, s->text, s->length, matches, reaches, records);
    if (!known) {
        if (!edit_make_pending(s)) {
            g_free(reaches);
            tool_free_records(records);
            return NULL;
        }
        locate_ahead(s);
        if (!lookahead_records(s->ahead, s->text, s->length, matches, reaches, records)) {
            tool_clear_facts(&s->facts);
            tool_locate(s->text, s->length, s->options->no_ns, records, FALSE, &s->facts);
            s->whole_reason = whole_text_reason(&s->facts);
        }
    }
    g_free(reaches);
    for (i = 0; i < records->len; i++) {
        element_record *record = &g_array_index(records, element_record, i);
        const selected *element = &g_array_index(matches, selected, i);
        const char *reason = s->whole_reason;

        if (reason == NULL && !(record->found && record->fits))
            reason = "it comes from an entity reference";
        if (reason != NULL && !edit_rewrite_whole(s, element->node, record, reason)) {
            tool_free_records(records);
            return NULL;
        }
    }
    return records;
}
