/* SPDX-License-Identifier: MIT */
/* string_table.h: the tool's tables keyed by strings that come from a
 * document or the command line, on the library's seeded string map, so
 * that names crafted to collide under a fixed hash (GLib's g_str_hash)
 * cannot make filling or searching a table quadratic. */
#ifndef TAGTREE_TOOL_STRING_TABLE_H
#define TAGTREE_TOOL_STRING_TABLE_H

#include <glib.h>

G_BEGIN_DECLS

typedef struct tool_string_table tool_string_table;

tool_string_table *tool_string_table_new(void);
void tool_string_table_free(tool_string_table *table);

/* The value held for key, or null when the table lacks it. */
gpointer tool_string_table_lookup(const tool_string_table *table, const char *key);

/* The place of key's value, the key (copied) added with a null value when
 * the table lacks it; valid until the next insertion. */
gpointer *tool_string_table_insert(tool_string_table *table, const char *key);

/* The table's own copy of key, added (with itself as its value) when the
 * table lacks it: one copy of each string, however often it is given. */
const char *tool_string_table_intern(tool_string_table *table, const char *key);

/* Empties the table. */
void tool_string_table_clear(tool_string_table *table);

/* What the tables emptied or freed so far in this process held: the keys,
 * and the slots that finding each of them once passed over beyond its
 * own. The work of a table's searches follows the second. */
void tool_string_table_work(guint64 *keys, guint64 *probes);

G_END_DECLS

#endif /* TAGTREE_TOOL_STRING_TABLE_H */
