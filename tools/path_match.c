/* SPDX-License-Identifier: MIT */
/* Matching a compiled path against the tree: one walk in document order
 * per step, numbering the elements as it goes. A step's candidates are
 * grouped by parent and a group is judged when its parent ends, so that
 * [k], [last()] and the tests of children cost each group once: the time
 * is linear in the tree for every step, whatever its width or depth. */
#include <string.h>

#include "path.h"
#include "text_match.h"

typedef struct {
    tagtree_node *node;
    guint index;
    guint32 value_bits, text_bits; /* the path's texts that its value, a text node of it, is */
    guint32 child_bits;            /* the step's child tests that one of its children passes */
} candidate;

/* The document, or an open element, as the walk of a step sees it. */
typedef struct {
    gboolean in_context; /* a match of the step before */
    gboolean below;      /* it or an ancestor is one */
    gboolean candidate;  /* the step names it where it looks */
    guint entry;         /* its place among the candidates, when it is one */
    guint group;         /* where the candidates among its children start */
} frame;

typedef struct {
    const name_scope *scope;
    const element_address *address;
    const address_step *step;
    gboolean last_step;
    const GArray *context; /* guint8 per element: a match of the step before; null first */
    GArray *matches;       /* guint8 per element: a match of this step */
    guint matched;
    GArray *frames;         /* frame: the document, then each open element */
    GArray *candidates;     /* candidate: those of the groups still open */
    GPtrArray *child_tests; /* const condition*: the step's OP_CHILD_EQUALS */
    const GArray *texts;    /* text_marks by index, or null: texts read from the tree */
    guint next_text;
    gboolean *stack; /* for a test's program */
    GArray *found;   /* selected: the matches of the last step */
    guint index;
    gint32 root_depth;
} match_walk;

static gboolean same(const char *a, const char *b)
{
    return a == NULL ? b == NULL : b != NULL && strcmp(a, b) == 0;
}

/* The namespace a prefix stands for on the element: the one it is declared
 * for throughout the document, or else the one in effect there. */
static const char *resolve_prefix(const name_scope *scope, guint index, const char *prefix)
{
    const char *uri;

    if (scope->ns == NULL)
        return strcmp(prefix, "xml") == 0 ? XML_NAMESPACE : NULL;
    uri = ns_lookup_anywhere(scope->ns, prefix);
    if (uri == NULL && scope->indexed)
        uri = ns_lookup(scope->ns, index, prefix);
    return uri;
}

static gboolean name_matches(const name_scope *scope, const name_test *test,
                             const tagtree_node *node, guint index)
{
    const char *ns = node->namespace_uri;

    if (test->local != NULL && !same(node->name, test->local))
        return FALSE;
    switch (test->kind) {
    case NAME_PLAIN:
        return test->local == NULL || scope->no_ns || ns == NULL ||
               (scope->ns != NULL && same(ns, ns_document_default(scope->ns)));
    case NAME_PREFIXED:
        return ns != NULL && same(ns, resolve_prefix(scope, index, test->prefix));
    case NAME_URI:
        return test->uri[0] == '\0' ? ns == NULL : same(ns, test->uri);
    }
    return FALSE;
}

static gboolean run_test(const match_walk *w, const GArray *program, const candidate *c)
{
    gboolean *stack = w->stack;
    guint depth = 0, i;

    for (i = 0; i < program->len; i++) {
        const condition *t = &g_array_index(program, condition, i);
        selected element = {c->node, c->index};
        const char *value;

        switch (t->op) {
        case OP_AND:
            depth--;
            stack[depth - 1] = stack[depth - 1] && stack[depth];
            break;
        case OP_OR:
            depth--;
            stack[depth - 1] = stack[depth - 1] || stack[depth];
            break;
        case OP_NOT:
            stack[depth - 1] = !stack[depth - 1];
            break;
        case OP_HAS_ATTRIBUTE:
            stack[depth++] = tool_attribute_value(w->scope, &element, t->attribute) != NULL;
            break;
        case OP_ATTRIBUTE_EQUALS:
            value = tool_attribute_value(w->scope, &element, t->attribute);
            stack[depth++] = value != NULL && strcmp(value, t->literal) == 0;
            break;
        case OP_VALUE_EQUALS:
            stack[depth++] = (c->value_bits >> t->slot) & 1;
            break;
        case OP_TEXT_EQUALS:
            stack[depth++] = (c->text_bits >> t->slot) & 1;
            break;
        case OP_CHILD_EQUALS:
            stack[depth++] = (c->child_bits >> t->child_bit) & 1;
            break;
        }
    }
    return stack[0];
}

/* Judges the candidates from start on, children of one parent that has
 * ended, by the step's predicates in order. */
static void close_group(match_walk *w, guint start)
{
    candidate *group = &g_array_index(w->candidates, candidate, start);
    guint count = w->candidates->len - start, p, i, kept;

    for (p = 0; p < w->step->predicates->len && count > 0; p++) {
        const predicate *test = &g_array_index(w->step->predicates, predicate, p);

        switch (test->kind) {
        case PREDICATE_POSITION:
            if (test->position <= count)
                group[0] = group[test->position - 1];
            count = test->position <= count ? 1 : 0;
            break;
        case PREDICATE_LAST:
            group[0] = group[count - 1];
            count = 1;
            break;
        case PREDICATE_TEST:
            for (i = kept = 0; i < count; i++)
                if (run_test(w, test->program, &group[i]))
                    group[kept++] = group[i];
            count = kept;
            break;
        }
    }
    for (i = 0; i < count; i++) {
        g_array_index(w->matches, guint8, group[i].index) = 1;
        if (w->last_step) {
            selected element = {group[i].node, group[i].index};

            g_array_append_val(w->found, element);
        }
    }
    w->matched += count;
    g_array_set_size(w->candidates, start);
}

static void close_frames(match_walk *w, guint keep)
{
    while (w->frames->len > keep) {
        close_group(w, g_array_index(w->frames, frame, w->frames->len - 1).group);
        g_array_set_size(w->frames, w->frames->len - 1);
    }
}

/* The path's texts that equal the element's value and text nodes: from the
 * pass over the bytes, or else the library's text of the element. */
static void texts_of(match_walk *w, const tagtree_node *node, guint index, guint32 *value_bits,
                     guint32 *text_bits)
{
    const GPtrArray *texts = w->address->texts;
    guint i;

    *value_bits = *text_bits = 0;
    if (w->texts != NULL) {
        while (w->next_text < w->texts->len &&
               g_array_index(w->texts, text_marks, w->next_text).index < index)
            w->next_text++;
        if (w->next_text < w->texts->len &&
            g_array_index(w->texts, text_marks, w->next_text).index == index) {
            *value_bits = g_array_index(w->texts, text_marks, w->next_text).value_bits;
            *text_bits = g_array_index(w->texts, text_marks, w->next_text).text_bits;
        }
        return;
    }
    for (i = 0; i < texts->len; i++)
        if (strcmp(node->text != NULL ? node->text : "", g_ptr_array_index(texts, i)) == 0) {
            *value_bits |= (guint32)1 << i;
            if (node->text != NULL && node->text[0] != '\0')
                *text_bits |= (guint32)1 << i;
        }
}

static void visit(tagtree_node *node, gpointer data)
{
    match_walk *w = data;
    guint depth = (guint)(node->depth - w->root_depth), index = w->index++, i;
    const address_step *step = w->step;
    guint32 value_bits, text_bits;
    frame *parent, f;

    close_frames(w, depth + 1);
    parent = &g_array_index(w->frames, frame, depth);
    if (w->address->texts->len > 0)
        texts_of(w, node, index, &value_bits, &text_bits);
    else
        value_bits = text_bits = 0;
    if (parent->candidate) {
        candidate *owner = &g_array_index(w->candidates, candidate, parent->entry);

        for (i = 0; i < w->child_tests->len; i++) {
            const condition *t = g_ptr_array_index(w->child_tests, i);

            if (((value_bits >> t->slot) & 1) && name_matches(w->scope, &t->child, node, index))
                owner->child_bits |= (guint32)1 << t->child_bit;
        }
    }
    memset(&f, 0, sizeof f);
    f.candidate = (parent->in_context || (step->descendant && parent->below)) &&
                  name_matches(w->scope, &step->name, node, index);
    if (f.candidate) {
        candidate c = {node, index, value_bits, text_bits, 0};

        f.entry = w->candidates->len;
        g_array_append_val(w->candidates, c);
    }
    f.in_context = w->context != NULL && index < w->context->len &&
                   g_array_index(w->context, guint8, index) != 0;
    f.below = parent->in_context || parent->below;
    f.group = w->candidates->len;
    g_array_append_val(w->frames, f);
    if (w->matches->len <= index)
        g_array_set_size(w->matches, index + 1);
}

/* The matches of one step, from those of the step before (null: the
 * document); false when there are none. */
static gboolean match_step(match_walk *w, guint s)
{
    frame document;
    guint p, i, longest = 1;

    w->step = g_ptr_array_index(w->address->steps, s);
    w->last_step = s + 1 == w->address->steps->len;
    w->matches = g_array_new(FALSE, TRUE, sizeof(guint8));
    w->matched = 0;
    w->index = 0;
    w->next_text = 0;
    w->child_tests = g_ptr_array_new();
    for (p = 0; p < w->step->predicates->len; p++) {
        const predicate *test = &g_array_index(w->step->predicates, predicate, p);

        if (test->kind != PREDICATE_TEST)
            continue;
        longest = MAX(longest, test->program->len);
        for (i = 0; i < test->program->len; i++)
            if (g_array_index(test->program, condition, i).op == OP_CHILD_EQUALS)
                g_ptr_array_add(w->child_tests, &g_array_index(test->program, condition, i));
    }
    w->stack = g_new(gboolean, longest);
    memset(&document, 0, sizeof document);
    document.in_context = w->context == NULL;
    g_array_append_val(w->frames, document);
    tagtree_iterate_depth(w->scope->root, visit, w);
    close_frames(w, 0);
    g_free(w->stack);
    g_ptr_array_free(w->child_tests, TRUE);
    return w->matched > 0;
}

static gboolean passes(const name_scope *scope, const selected *element, const GPtrArray *tests)
{
    guint i;

    for (i = 0; tests != NULL && i < tests->len; i++) {
        const attr_test *test = g_ptr_array_index(tests, i);
        const char *value = tool_attribute_value(scope, element, test->name);

        if (test->kind == TEST_HAS     ? value == NULL
            : test->kind == TEST_LACKS ? value != NULL
                                       : value == NULL || strcmp(value, test->value) != 0)
            return FALSE;
    }
    return TRUE;
}

static int by_index(gconstpointer a, gconstpointer b)
{
    guint x = ((const selected *)a)->index, y = ((const selected *)b)->index;

    return x < y ? -1 : x > y;
}

/* The matches of the address's steps, from the context (guint8 per
 * element, taken over; null: the document), before the tests. */
static GArray *match_steps(const name_scope *scope, const element_address *address, GArray *context)
{
    match_walk w;
    GArray *texts = NULL;
    guint s;

    memset(&w, 0, sizeof w);
    w.scope = scope;
    w.address = address;
    w.context = context;
    w.root_depth = scope->root->depth;
    w.frames = g_array_new(FALSE, FALSE, sizeof(frame));
    w.candidates = g_array_new(FALSE, FALSE, sizeof(candidate));
    w.found = g_array_new(FALSE, FALSE, sizeof(selected));
    if (address->texts->len > 0 && scope->text != NULL) {
        texts = tool_match_texts(scope->text, scope->length, scope->no_ns, address->texts);
        if (texts == NULL) /* bytes that expat rejects match no text */
            texts = g_array_new(FALSE, FALSE, sizeof(text_marks));
        w.texts = texts;
    }
    for (s = 0; s < address->steps->len; s++) {
        gboolean any = match_step(&w, s);

        if (w.context != NULL)
            g_array_free((GArray *)w.context, TRUE);
        w.context = w.matches;
        if (!any)
            break;
    }
    if (w.context != NULL)
        g_array_free((GArray *)w.context, TRUE);
    g_array_free(w.frames, TRUE);
    g_array_free(w.candidates, TRUE);
    if (texts != NULL)
        g_array_free(texts, TRUE);
    /* groups end children first; the matches go in document order */
    g_array_sort(w.found, by_index);
    return w.found;
}

GArray *tool_select(const name_scope *scope, const element_address *address, const GPtrArray *tests)
{
    GArray *found = match_steps(scope, address, NULL), *chosen;
    guint i;

    chosen = g_array_new(FALSE, FALSE, sizeof(selected));
    for (i = 0; i < found->len; i++)
        if (passes(scope, &g_array_index(found, selected, i), tests))
            g_array_append_val(chosen, g_array_index(found, selected, i));
    g_array_free(found, TRUE);
    return chosen;
}

GArray *tool_select_children(const name_scope *scope, const GArray *parents,
                             const element_address *child)
{
    GArray *context = g_array_new(FALSE, TRUE, sizeof(guint8));
    guint i;

    if (parents->len > 0)
        g_array_set_size(context, g_array_index(parents, selected, parents->len - 1).index + 1);
    for (i = 0; i < parents->len; i++)
        g_array_index(context, guint8, g_array_index(parents, selected, i).index) = 1;
    return match_steps(scope, child, context);
}
