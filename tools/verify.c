/* SPDX-License-Identifier: MIT */
/* Checks before an edit is saved: the text as the library will store it,
 * and the print of the tree an edit should give, compared with the tree
 * the edited document reads back to. */
#include "verify.h"

#include <string.h>

#include "input.h"

gboolean text_as_read(const char *escaped, gboolean no_ns, log_watch *watch, char **text)
{
    char *document = g_strdup_printf("<t>%s</t>", escaped);
    tagtree_node *root;

    watch->quiet = TRUE;
    root = tool_parse(document, no_ns, watch);
    watch->quiet = FALSE;
    g_free(document);
    *text = root != NULL ? g_strdup(root->text) : NULL;
    tagtree_free_tree(root);
    return root != NULL;
}

/* 64-bit FNV-1a, with null told apart from "". */
enum { PART_COUNT = 4 };

static guint64 hash_bytes(guint64 h, const char *s)
{
    if (s == NULL)
        return (h ^ 0xFFu) * G_GUINT64_CONSTANT(0x100000001b3);
    for (; *s != '\0'; s++)
        h = (h ^ (guchar)*s) * G_GUINT64_CONSTANT(0x100000001b3);
    return (h ^ 0u) * G_GUINT64_CONSTANT(0x100000001b3);
}

static const guint64 fnv_basis = G_GUINT64_CONSTANT(0xcbf29ce484222325);

struct tree_print {
    GByteArray *parts; /* four bytes an element: a byte of each part's hash */
    char *digest;      /* of every part's whole hash */
    gboolean as_written;
    gboolean no_ns;
    log_watch *watch;
    GHashTable *watched;    /* nodes whose attributes are kept */
    GHashTable *attributes; /* index -> GPtrArray of names and values */
    GHashTable *rejoined;   /* nodes whose text is compared as data */
    GHashTable *loose;      /* their indices */
};

/* The text without white space: the characters the document holds, what
 * no joining of its pieces can change. */
static char *data_of(const char *text)
{
    GString *out = g_string_new(NULL);

    for (; text != NULL && *text != '\0'; text++)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
            g_string_append_c(out, *text);
    return g_string_free(out, FALSE);
}

/* The library's writer escapes these in text as references, which its
 * reader hands back as pieces of their own (as g_markup_escape_text does:
 * the markup characters, controls, DEL and the C1 controls). */
static gboolean writer_escapes(const char *text)
{
    const guchar *p;

    for (p = (const guchar *)text; *p != '\0'; p++)
        if (strchr("<>&'\"", *p) != NULL || (*p < 0x20 && *p != '\n') || *p == 0x7F ||
            (*p == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F))
            return TRUE;
    return FALSE;
}

/* The text that reading node's text back gives, once the library has
 * written it. */
static char *text_as_written(const tree_print *print, const char *text)
{
    tagtree_node *node;
    char *xml, *start, *end, *stored = NULL;

    if (text == NULL || !writer_escapes(text))
        return g_strdup(text);
    node = tagtree_create_node();
    tagtree_set_name(node, "t");
    tagtree_set_text(node, text);
    print->watch->quiet = TRUE;
    xml = tagtree_get_xml(node);
    print->watch->quiet = FALSE;
    tagtree_free_tree(node);
    if (xml == NULL)
        return g_strdup(text);
    start = strchr(xml, '>');
    end = g_strrstr(xml, "</t>");
    if (start != NULL && end != NULL && end > start) {
        *end = '\0';
        if (!text_as_read(start + 1, print->no_ns, print->watch, &stored))
            stored = NULL;
    }
    g_free(xml);
    return stored != NULL ? stored : g_strdup(text);
}

/* An attribute value read back once the library has written it: its line
 * breaks and tabs stand raw, which attribute-value normalization makes
 * spaces (a CR LF pair one space). */
static char *value_as_written(const char *value)
{
    GString *out = g_string_new(NULL);
    const char *p;

    for (p = value; *p != '\0'; p++) {
        if (p[0] == '\r' && p[1] == '\n')
            p++;
        g_string_append_c(out, *p == '\t' || *p == '\n' || *p == '\r' ? ' ' : *p);
    }
    return g_string_free(out, FALSE);
}

static void hash_parts(const tree_print *print, const tagtree_node *node, gboolean loose,
                       guint64 parts[4])
{
    char *text = print->as_written ? text_as_written(print, node->text) : NULL;
    GList *cell;

    if (loose) {
        char *data = data_of(print->as_written ? text : node->text);

        g_free(text);
        text = data;
    }
    parts[0] = hash_bytes(hash_bytes(fnv_basis, node->name), node->namespace_uri);
    parts[1] = hash_bytes(fnv_basis, print->as_written || loose ? text : node->text);
    parts[2] = g_list_length(node->attributes);
    for (cell = node->attributes; cell != NULL; cell = cell->next) {
        const tagtree_attribute *attribute = cell->data;
        char *value = print->as_written ? value_as_written(attribute->value) : NULL;

        /* A sum, so that the order of the attributes does not count. */
        parts[2] += hash_bytes(hash_bytes(fnv_basis, attribute->name),
                               value != NULL ? value : attribute->value);
        g_free(value);
    }
    parts[3] = g_list_length(node->children);
    g_free(text);
}

static guint8 fold(guint64 h)
{
    h ^= h >> 32;
    h ^= h >> 16;
    return (guint8)(h ^ (h >> 8));
}

typedef struct {
    const tree_print *print;
    GChecksum *checksum;
    GByteArray *parts;
    /* comparing: */
    const GByteArray *expected;
    guint index;
    guint first;
    guint differs;
    tagtree_node *first_node;
} print_walk;

static void visit(tagtree_node *node, gpointer data)
{
    print_walk *walk = data;
    guint64 parts[PART_COUNT];
    guint8 folded[PART_COUNT];
    guint i, index = walk->index++;
    gboolean loose =
        walk->parts != NULL
            ? walk->print->rejoined != NULL && g_hash_table_contains(walk->print->rejoined, node)
            : g_hash_table_contains(walk->print->loose, GUINT_TO_POINTER(index));

    if (loose && walk->parts != NULL)
        g_hash_table_add(walk->print->loose, GUINT_TO_POINTER(index));
    hash_parts(walk->print, node, loose, parts);
    g_checksum_update(walk->checksum, (const guchar *)parts, sizeof parts);
    for (i = 0; i < PART_COUNT; i++)
        folded[i] = fold(parts[i]);
    if (walk->parts != NULL) {
        g_byte_array_append(walk->parts, folded, PART_COUNT);
        if (walk->print->watched != NULL && g_hash_table_contains(walk->print->watched, node)) {
            GPtrArray *kept = g_ptr_array_new_with_free_func(g_free);
            GList *cell;

            for (cell = node->attributes; cell != NULL; cell = cell->next) {
                const tagtree_attribute *attribute = cell->data;

                g_ptr_array_add(kept, g_strdup(attribute->name));
                g_ptr_array_add(kept, walk->print->as_written ? value_as_written(attribute->value)
                                                              : g_strdup(attribute->value));
            }
            g_hash_table_insert(walk->print->attributes, GUINT_TO_POINTER(index), kept);
        }
    } else if (walk->first == G_MAXUINT) {
        guint differs = 0;

        if ((index + 1) * PART_COUNT > walk->expected->len) {
            differs = DIFFERS_CHILDREN;
        } else {
            for (i = 0; i < PART_COUNT; i++)
                if (walk->expected->data[index * PART_COUNT + i] != folded[i])
                    differs |= 1u << i;
        }
        if (differs != 0) {
            walk->first = index;
            walk->differs = differs;
            walk->first_node = node;
        }
    }
}

static void free_kept(gpointer kept)
{
    g_ptr_array_free(kept, TRUE);
}

static void count_node(tagtree_node *node, gpointer count)
{
    (void)node;
    ++*(guint *)count;
}

tree_print *tree_print_take(tagtree_node *root, gboolean as_written, gboolean no_ns,
                            log_watch *watch, GHashTable *watched, GHashTable *rejoined)
{
    tree_print *print = g_new0(tree_print, 1);
    print_walk walk;
    guint elements = 0;

    print->as_written = as_written;
    print->no_ns = no_ns;
    print->watch = watch;
    print->watched = watched;
    print->rejoined = rejoined;
    print->loose = g_hash_table_new(NULL, NULL);
    print->attributes = g_hash_table_new_full(NULL, NULL, NULL, free_kept);
    memset(&walk, 0, sizeof walk);
    walk.print = print;
    walk.checksum = g_checksum_new(G_CHECKSUM_SHA256);
    /* Sized once: grown by doubling, it would briefly take three times
     * its size. */
    tagtree_iterate_depth(root, count_node, &elements);
    walk.parts = g_byte_array_sized_new(elements * PART_COUNT);
    tagtree_iterate_depth(root, visit, &walk);
    print->parts = walk.parts;
    print->digest = g_strdup(g_checksum_get_string(walk.checksum));
    g_checksum_free(walk.checksum);
    return print;
}

void tree_print_free(tree_print *print)
{
    if (print == NULL)
        return;
    g_byte_array_free(print->parts, TRUE);
    g_free(print->digest);
    g_hash_table_destroy(print->attributes);
    g_hash_table_destroy(print->loose);
    g_free(print);
}

const GPtrArray *tree_print_attributes(const tree_print *print, guint index)
{
    return g_hash_table_lookup(print->attributes, GUINT_TO_POINTER(index));
}

gboolean tree_print_matches(const tree_print *print, tagtree_node *root, guint *first, guint *parts,
                            tagtree_node **node)
{
    /* Read back, texts and values stand as they are. */
    tree_print plain = {NULL, NULL, FALSE, print->no_ns, print->watch,
                        NULL, NULL, NULL,  print->loose};
    print_walk walk;
    gboolean same;

    memset(&walk, 0, sizeof walk);
    walk.print = &plain;
    walk.checksum = g_checksum_new(G_CHECKSUM_SHA256);
    walk.expected = print->parts;
    walk.first = G_MAXUINT;
    tagtree_iterate_depth(root, visit, &walk);
    same = strcmp(g_checksum_get_string(walk.checksum), print->digest) == 0 &&
           walk.index * PART_COUNT == print->parts->len;
    g_checksum_free(walk.checksum);
    *first = walk.first;
    *parts = walk.differs;
    *node = walk.first_node;
    if (!same && walk.first == G_MAXUINT) {
        /* Fewer elements than expected, or a difference the bytes miss. */
        *first = walk.index;
        *parts = walk.index * PART_COUNT < print->parts->len ? DIFFERS_CHILDREN : 0;
    }
    return same;
}
