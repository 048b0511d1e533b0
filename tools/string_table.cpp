// SPDX-License-Identifier: MIT
// The tool's string tables: the library's string_map (seeded per map, and
// reseeded when keys crowd one slot), which keeps borrowed keys, beside a
// string chunk that holds the table's own copies of them.
#include "string_table.h"

#include <cstring>
#include <new>

#include "base/containers.h"

struct tool_string_table {
    tagtree::string_map<gpointer> map;
    GStringChunk *keys;
    const char *last_copy;  // of the key added last
};

namespace {

guint64 keys_held;
guint64 probes_made;

void account(const tool_string_table *table)
{
    keys_held += table->map.size();
    probes_made += table->map.total_probe();
}

}  // namespace

tool_string_table *tool_string_table_new(void)
{
    auto *table = new (g_new0(tool_string_table, 1)) tool_string_table;
    table->keys = g_string_chunk_new(4096);
    return table;
}

void tool_string_table_free(tool_string_table *table)
{
    if (table == nullptr)
        return;
    account(table);
    g_string_chunk_free(table->keys);
    table->~tool_string_table();
    g_free(table);
}

gpointer tool_string_table_lookup(const tool_string_table *table, const char *key)
{
    gpointer const *value = table->map.find(key);
    return value != nullptr ? *value : nullptr;
}

gpointer *tool_string_table_insert(tool_string_table *table, const char *key)
{
    gpointer *value = table->map.find(key);
    if (value != nullptr)
        return value;
    size_t length = std::strlen(key);
    const char *copy = g_string_chunk_insert_len(table->keys, key, static_cast<gssize>(length));
    table->last_copy = copy;
    return table->map.insert(std::string_view(copy, length), nullptr);
}

const char *tool_string_table_intern(tool_string_table *table, const char *key)
{
    gpointer *value = tool_string_table_insert(table, key);
    if (*value == nullptr)
        *value = const_cast<char *>(table->last_copy);
    return static_cast<const char *>(*value);
}

void tool_string_table_clear(tool_string_table *table)
{
    account(table);
    table->map.clear();
    g_string_chunk_clear(table->keys);
}

void tool_string_table_work(guint64 *keys, guint64 *probes)
{
    *keys = keys_held;
    *probes = probes_made;
}
