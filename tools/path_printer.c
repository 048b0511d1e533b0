/* find's output: the path of each match from the root, then its text. */
#include <stdio.h>

#include "tool.h"

/* Matches come in document order, so the path of one shares its start with
 * the path of the one before. The printer keeps that last path; each
 * element on it keeps a scan of its own children that only moves forward,
 * so listing every child of a wide element stays linear. */
typedef struct {
    tagtree_node *node;
    guint position;     /* 1-based among same-named siblings; 0 when alone */
    GList *cursor;      /* last child of node scanned so far */
    GHashTable *totals; /* child name -> children of node with that name */
    GHashTable *seen;   /* child name -> how many of them up to cursor */
} path_step;

typedef struct {
    GArray *steps;    /* path_step, root first: the last path printed */
    GPtrArray *climb; /* the match and its ancestors, deepest first */
    GString *line;
} path_printer;

static const char *node_name(const tagtree_node *node)
{
    return node->name != NULL ? node->name : "";
}

static void count_name(GHashTable *counts, const tagtree_node *node)
{
    const char *name = node_name(node);

    g_hash_table_insert(counts, (gpointer)name,
                        GUINT_TO_POINTER(GPOINTER_TO_UINT(g_hash_table_lookup(counts, name)) + 1));
}

static guint count_of(GHashTable *counts, const tagtree_node *node)
{
    return GPOINTER_TO_UINT(g_hash_table_lookup(counts, node_name(node)));
}

static void clear_step(path_step *step)
{
    if (step->totals != NULL) {
        g_hash_table_destroy(step->totals);
        g_hash_table_destroy(step->seen);
    }
}

static guint child_position(path_step *parent, tagtree_node *child)
{
    GList *children = parent->node->children, *cell;
    gboolean restarted = FALSE;

    if (children == NULL || children->next == NULL)
        return 0;
    if (parent->totals == NULL) {
        parent->totals = g_hash_table_new(g_str_hash, g_str_equal);
        parent->seen = g_hash_table_new(g_str_hash, g_str_equal);
        for (cell = children; cell != NULL; cell = cell->next)
            count_name(parent->totals, cell->data);
    }
    for (cell = parent->cursor != NULL ? parent->cursor->next : children;; cell = cell->next) {
        if (cell == NULL) { /* behind the cursor after all: scan from the start */
            if (restarted)
                return 0;
            restarted = TRUE;
            g_hash_table_remove_all(parent->seen);
            cell = children;
        }
        count_name(parent->seen, cell->data);
        if (cell->data == child)
            break;
    }
    parent->cursor = cell;
    return count_of(parent->totals, child) > 1 ? count_of(parent->seen, child) : 0;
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

static void print_match(path_printer *printer, tagtree_node *node)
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
        path_step step = {g_ptr_array_index(printer->climb, depth - level), 0, NULL, NULL, NULL};

        if (level > 0)
            step.position = child_position(&g_array_index(steps, path_step, level - 1), step.node);
        g_array_append_val(steps, step);
    }

    g_string_truncate(printer->line, 0);
    for (level = 0; level <= depth; level++) {
        const path_step *step = &g_array_index(steps, path_step, level);

        g_string_append_c(printer->line, '/');
        g_string_append(printer->line, node_name(step->node));
        if (step->position != 0)
            g_string_append_printf(printer->line, "[%u]", step->position);
    }
    if (node->text != NULL) {
        g_string_append_c(printer->line, '\t');
        append_escaped_text(printer->line, node->text);
    }
    g_string_append_c(printer->line, '\n');
    fwrite(printer->line->str, 1, printer->line->len, stdout);
}

static void init_printer(path_printer *printer)
{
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

void tool_print_matches(GList *matches)
{
    path_printer printer;
    GList *cell;

    init_printer(&printer);
    for (cell = matches; cell != NULL; cell = cell->next)
        print_match(&printer, cell->data);
    clear_printer(&printer);
}
