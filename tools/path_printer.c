/* SPDX-License-Identifier: MIT */
/* find's output: the path of each match from the root, then its value. */
#include "path_printer.h"

#include <stdio.h>

#include "several_files.h"
#include "string_table.h"

/* Matches come in document order, so the path of one shares its start with
 * the path of the one before. The printer keeps that last path; each
 * element on it keeps a scan of its own children that only moves forward,
 * so listing every child of a wide element stays linear. */
typedef struct {
    tagtree_node *node;
    char *name;                /* the step as printed */
    char *key;                 /* what same-named siblings share */
    guint position;            /* 1-based among same-named siblings; 0 when alone */
    GList *cursor;             /* last child of node scanned so far */
    tool_string_table *totals; /* child key -> children of node with that key */
    tool_string_table *seen;   /* child key -> how many of them up to cursor */
} path_step;

typedef struct {
    const name_scope *scope;
    GArray *steps;    /* path_step, root first: the last path printed */
    GPtrArray *climb; /* the match and its ancestors, deepest first */
    GString *line;
} path_printer;

static void count_key(const path_printer *printer, tool_string_table *counts,
                      const tagtree_node *node)
{
    char *key, *name = tool_step_name(printer->scope, node, &key);
    gpointer *count = tool_string_table_insert(counts, key);

    *count = GUINT_TO_POINTER(GPOINTER_TO_UINT(*count) + 1);
    g_free(name);
    g_free(key);
}

static void clear_step(path_step *step)
{
    g_free(step->name);
    g_free(step->key);
    tool_string_table_free(step->totals);
    tool_string_table_free(step->seen);
}

static guint child_position(const path_printer *printer, path_step *parent, path_step *child_step)
{
    GList *children = parent->node->children, *cell;
    tagtree_node *child = child_step->node;
    gboolean restarted = FALSE;
    guint total;

    if (children == NULL || children->next == NULL)
        return 0;
    if (parent->totals == NULL) {
        parent->totals = tool_string_table_new();
        parent->seen = tool_string_table_new();
        for (cell = children; cell != NULL; cell = cell->next)
            count_key(printer, parent->totals, cell->data);
    }
    for (cell = parent->cursor != NULL ? parent->cursor->next : children;; cell = cell->next) {
        if (cell == NULL) { /* behind the cursor after all: scan from the start */
            if (restarted)
                return 0;
            restarted = TRUE;
            tool_string_table_clear(parent->seen);
            cell = children;
        }
        count_key(printer, parent->seen, cell->data);
        if (cell->data == child)
            break;
    }
    parent->cursor = cell;
    total = GPOINTER_TO_UINT(tool_string_table_lookup(parent->totals, child_step->key));
    return total > 1 ? GPOINTER_TO_UINT(tool_string_table_lookup(parent->seen, child_step->key))
                     : 0;
}

static void append_escaped_text(GString *line, const char *text)
{
    for (; *text != '\0'; text++) {
        switch (*text) {
        case '\n':
            g_string_append(line, "\\n");
            break;
        case '\t':
            g_string_append(line, "\\t");
            break;
        case '\r':
            g_string_append(line, "\\r");
            break;
        case '\\':
            g_string_append(line, "\\\\");
            break;
        default:
            g_string_append_c(line, *text);
        }
    }
}

static void print_match(path_printer *printer, tagtree_node *node, const char *value, gboolean nul)
{
    GArray *steps = printer->steps;
    tagtree_node *up;
    guint depth, level, kept = 0;

    g_ptr_array_set_size(printer->climb, 0);
    for (up = node; up != NULL; up = up->parent)
        g_ptr_array_add(printer->climb, up);
    depth = printer->climb->len - 1;
    while (kept < steps->len && kept <= depth &&
           g_array_index(steps, path_step, kept).node ==
               g_ptr_array_index(printer->climb, depth - kept))
        kept++;
    for (level = kept; level < steps->len; level++)
        clear_step(&g_array_index(steps, path_step, level));
    g_array_set_size(steps, kept);
    for (level = kept; level <= depth; level++) {
        path_step step = {
            g_ptr_array_index(printer->climb, depth - level), NULL, NULL, 0, NULL, NULL, NULL};

        step.name = tool_step_name(printer->scope, step.node, &step.key);
        if (level > 0)
            step.position =
                child_position(printer, &g_array_index(steps, path_step, level - 1), &step);
        g_array_append_val(steps, step);
    }

    g_string_truncate(printer->line, 0);
    for (level = 0; level <= depth; level++) {
        const path_step *step = &g_array_index(steps, path_step, level);

        g_string_append_c(printer->line, '/');
        g_string_append(printer->line, step->name);
        if (step->position != 0)
            g_string_append_printf(printer->line, "[%u]", step->position);
    }
    if (value != NULL) {
        g_string_append_c(printer->line, '\t');
        if (nul)
            g_string_append(printer->line, value);
        else
            append_escaped_text(printer->line, value);
    }
    g_string_append_c(printer->line, nul ? '\0' : '\n');
    fwrite(printer->line->str, 1, printer->line->len, stdout);
}

static void init_printer(path_printer *printer, const name_scope *scope)
{
    printer->scope = scope;
    printer->steps = g_array_new(FALSE, FALSE, sizeof(path_step));
    printer->climb = g_ptr_array_new();
    printer->line = g_string_new(NULL);
}

static void clear_printer(path_printer *printer)
{
    guint level;

    for (level = 0; level < printer->steps->len; level++)
        clear_step(&g_array_index(printer->steps, path_step, level));
    g_array_free(printer->steps, TRUE);
    g_ptr_array_free(printer->climb, TRUE);
    g_string_free(printer->line, TRUE);
}

void tool_print_matches(const name_scope *scope, const GArray *matches, char **values, gboolean nul)
{
    path_printer printer;
    guint i;

    init_printer(&printer, scope);
    for (i = 0; i < matches->len; i++) {
        tool_print_file_prefix();
        print_match(&printer, g_array_index(matches, selected, i).node,
                    values != NULL ? values[i] : NULL, nul);
    }
    clear_printer(&printer);
}
