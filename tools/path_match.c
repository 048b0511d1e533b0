/* SPDX-License-Identifier: MIT */
/* Matching a compiled path against the tree, step by step: a step after
 * '/' looks at the children of the elements the step before selected, one
 * after '//' walks their subtrees (each element once, however they nest),
 * numbering elements in document order as it goes. The candidates are
 * grouped by parent and a group is judged once it is complete, so that
 * [k], [last()] and the tests of children cost each group once: every
 * step is linear in what it looks at, whatever the width or depth. */
#include <string.h>

#include "base/xml_facts.h"
#include "path.h"
#include "text_match.h"

typedef struct {
    tagtree_node *node;
    guint index;
    guint32 value_bits, text_bits; /* the path's texts that its value, a text node of it, is */
    guint32 child_bits;            /* the step's child tests that one of its children passes */
} candidate;

/* An element open in the walk of a subtree. */
typedef struct {
    GList *next; /* its next child to visit */
    guint entry; /* its place among the candidates, or NO_ENTRY */
    guint group; /* where the candidates among its children start */
} frame;

#define NO_ENTRY G_MAXUINT

typedef struct {
    const name_scope *scope;
    const element_address *address;
    const address_step *step;
    GArray *sizes;          /* guint by index: the elements of its subtree, once needed */
    GArray *frames;         /* frame */
    GArray *candidates;     /* candidate: those of the groups still open */
    GPtrArray *child_tests; /* const condition*: the step's OP_CHILD_EQUALS */
    const GArray *texts;    /* text_marks by index, or null: texts read from the tree */
    gboolean *stack;        /* for a test's program */
    GArray *found;          /* selected: the step's matches */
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
        return strcmp(prefix, "xml") == 0 ? TAGTREE_XML_NAMESPACE : NULL;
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
    guint count = w->candidates->len - start, p, i, kept;
    candidate *group;

    if (count == 0)
        return;
    group = &g_array_index(w->candidates, candidate, start);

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
        selected element = {group[i].node, group[i].index};

        g_array_append_val(w->found, element);
    }
    g_array_set_size(w->candidates, start);
}

/* The path's texts that equal the element's value and text nodes: from the
 * pass over the bytes, or else the library's text of the element. */
static void texts_of(const match_walk *w, const tagtree_node *node, guint index,
                     guint32 *value_bits, guint32 *text_bits)
{
    const GPtrArray *texts = w->address->texts;
    guint i, low = 0, high;

    *value_bits = *text_bits = 0;
    if (texts->len == 0)
        return;
    if (w->texts != NULL) {
        high = w->texts->len;
        while (low < high) {
            guint middle = low + (high - low) / 2;
            const text_marks *marks = &g_array_index(w->texts, text_marks, middle);

            if (marks->index == index) {
                *value_bits = marks->value_bits;
                *text_bits = marks->text_bits;
                return;
            }
            if (marks->index < index)
                low = middle + 1;
            else
                high = middle;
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

/* The child tests that child (numbered index) passes for the candidate
 * that is its parent. */
static void test_child(const match_walk *w, candidate *parent, const tagtree_node *child,
                       guint index)
{
    guint32 value_bits, text_bits;
    guint i;

    texts_of(w, child, index, &value_bits, &text_bits);
    for (i = 0; i < w->child_tests->len; i++) {
        const condition *t = g_ptr_array_index(w->child_tests, i);

        if (((value_bits >> t->slot) & 1) && name_matches(w->scope, &t->child, child, index))
            parent->child_bits |= (guint32)1 << t->child_bit;
    }
}

/* A candidate for the step when its name test passes; its entry or
 * NO_ENTRY. */
static guint consider(match_walk *w, tagtree_node *node, guint index)
{
    candidate c = {node, index, 0, 0, 0};

    if (!name_matches(w->scope, &w->step->name, node, index))
        return NO_ENTRY;
    texts_of(w, node, index, &c.value_bits, &c.text_bits);
    g_array_append_val(w->candidates, c);
    return w->candidates->len - 1;
}

/* The walk that sizes subtrees: the sizes so far, and the indices of the
 * elements open, one per depth below the root. */
typedef struct {
    GArray *sizes;
    GArray *open;
    gint32 root_depth;
} size_walk;

/* Ends the open elements from depth on, the next element numbered index. */
static void end_open(size_walk *walk, guint depth, guint index)
{
    while (walk->open->len > depth) {
        guint open = g_array_index(walk->open, guint, walk->open->len - 1);

        g_array_index(walk->sizes, guint, open) = index - open;
        g_array_set_size(walk->open, walk->open->len - 1);
    }
}

static void size_visit(tagtree_node *node, gpointer data)
{
    size_walk *walk = data;
    guint index = walk->sizes->len;

    end_open(walk, (guint)(node->depth - walk->root_depth), index);
    g_array_append_val(walk->sizes, index); /* set when it ends */
    g_array_append_val(walk->open, index);
}

/* The size of each element's subtree, by index, from one walk. */
static GArray *subtree_sizes(tagtree_node *root)
{
    size_walk walk = {g_array_new(FALSE, FALSE, sizeof(guint)),
                      g_array_new(FALSE, FALSE, sizeof(guint)), root->depth};

    tagtree_iterate_depth(root, size_visit, &walk);
    end_open(&walk, 0, walk.sizes->len);
    g_array_free(walk.open, TRUE);
    return walk.sizes;
}

/* A '/' step: the children (from cell on, the first numbered index) of one
 * element form one group. */
static void match_children(match_walk *w, GList *cell, guint index)
{
    const guint *sizes = (const guint *)(void *)w->sizes->data;
    guint start = w->candidates->len;

    for (; cell != NULL; index += sizes[index], cell = cell->next) {
        tagtree_node *child = cell->data;
        guint entry = consider(w, child, index), grandchild = index + 1;
        GList *below;

        if (entry == NO_ENTRY || w->child_tests->len == 0)
            continue;
        for (below = child->children; below != NULL; below = below->next) {
            test_child(w, &g_array_index(w->candidates, candidate, entry), below->data, grandchild);
            grandchild += sizes[grandchild];
        }
    }
    close_group(w, start);
}

/* A '//' step: the descendants of one element (children from cell on, the
 * first numbered index), walked in document order without recursion, each
 * parent's candidates judged when it ends; the number after the last. */
static guint match_below(match_walk *w, GList *cell, guint index)
{
    frame top = {cell, NO_ENTRY, w->candidates->len};

    g_array_append_val(w->frames, top);
    while (w->frames->len > 0) {
        frame *f = &g_array_index(w->frames, frame, w->frames->len - 1);
        GList *next = f->next;
        tagtree_node *node;
        frame child;

        if (next == NULL) {
            close_group(w, f->group);
            g_array_set_size(w->frames, w->frames->len - 1);
            continue;
        }
        f->next = next->next;
        node = next->data;
        if (f->entry != NO_ENTRY && w->child_tests->len > 0)
            test_child(w, &g_array_index(w->candidates, candidate, f->entry), node, index);
        child.next = node->children;
        child.entry = consider(w, node, index++);
        child.group = w->candidates->len;
        g_array_append_val(w->frames, child);
    }
    return index;
}

static int by_index(gconstpointer a, gconstpointer b)
{
    guint x = ((const selected *)a)->index, y = ((const selected *)b)->index;

    return x < y ? -1 : x > y;
}

/* The matches of one step from those of the step before (in document
 * order; null: the document); false when there are none. */
static gboolean match_step(match_walk *w, guint s, const GArray *context)
{
    GList document = {w->scope->root, NULL, NULL};
    guint p, i, longest = 1, reached = 0;

    w->step = g_ptr_array_index(w->address->steps, s);
    w->found = g_array_new(FALSE, FALSE, sizeof(selected));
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
    if (!w->step->descendant && w->sizes == NULL)
        w->sizes = subtree_sizes(w->scope->root);
    if (context == NULL && w->step->descendant)
        match_below(w, &document, 0);
    else if (context == NULL)
        match_children(w, &document, 0);
    for (i = 0; context != NULL && i < context->len; i++) {
        const selected *c = &g_array_index(context, selected, i);

        if (!w->step->descendant) {
            match_children(w, c->node->children, c->index + 1);
        } else if (c->index >= reached) { /* one inside another's subtree is walked already */
            reached = match_below(w, c->node->children, c->index + 1);
        }
    }
    g_free(w->stack);
    g_ptr_array_free(w->child_tests, TRUE);
    /* groups end children first; the matches go in document order */
    g_array_sort(w->found, by_index);
    return w->found->len > 0;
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

/* The matches of the address's steps from the context (selected, in
 * document order, taken over; null: the document), before the tests. */
static GArray *match_steps(const name_scope *scope, const element_address *address, GArray *context)
{
    match_walk w;
    GArray *texts = NULL;
    guint s;

    memset(&w, 0, sizeof w);
    w.scope = scope;
    w.address = address;
    w.frames = g_array_new(FALSE, FALSE, sizeof(frame));
    w.candidates = g_array_new(FALSE, FALSE, sizeof(candidate));
    if (address->texts->len > 0 && scope->text != NULL) {
        texts = tool_match_texts(scope->text, scope->length, scope->no_ns, address->texts);
        if (texts == NULL) /* bytes that expat rejects match no text */
            texts = g_array_new(FALSE, FALSE, sizeof(text_marks));
        w.texts = texts;
    }
    for (s = 0; s < address->steps->len; s++) {
        gboolean any = match_step(&w, s, context);

        if (context != NULL)
            g_array_free(context, TRUE);
        context = w.found;
        if (!any)
            break;
    }
    g_array_free(w.frames, TRUE);
    g_array_free(w.candidates, TRUE);
    if (w.sizes != NULL)
        g_array_free(w.sizes, TRUE);
    if (texts != NULL)
        g_array_free(texts, TRUE);
    return context;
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
    GArray *context = g_array_sized_new(FALSE, FALSE, sizeof(selected), parents->len);

    g_array_append_vals(context, parents->data, parents->len);
    return match_steps(scope, child, context);
}
