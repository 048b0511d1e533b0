// SPDX-License-Identifier: MIT
// The tool's tables keyed by names from a document or the command line,
// filled with names crafted to collide under GLib's g_str_hash: each table
// does about the work that as many random names cost it, counted in the
// slots its searches pass over (not timed).
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include "edit.h"
#include "namespaces.h"
#include "path_printer.h"
#include "string_table.h"
}

namespace {

constexpr size_t count = 20000;

// Name i of 17 blocks, each "Ab" or "BA" by one bit of i: the blocks add
// the same to g_str_hash (h * 33 + c) wherever they stand, so all collide.
std::vector<std::string> crafted_names()
{
    std::vector<std::string> names;
    for (size_t i = 0; i < count; i++) {
        std::string name;
        for (int block = 0; block < 17; block++)
            name += (i >> block & 1) ? "BA" : "Ab";
        names.push_back(name);
    }
    return names;
}

// As many different names of the same length, of letters at random.
std::vector<std::string> random_names()
{
    GRand *random = g_rand_new_with_seed(2027);
    std::set<std::string> seen;
    std::vector<std::string> names;
    while (names.size() < count) {
        std::string name;
        for (int i = 0; i < 34; i++)
            name += static_cast<char>((g_rand_boolean(random) ? 'a' : 'A') +
                                      g_rand_int_range(random, 0, 26));
        if (seen.insert(name).second)
            names.push_back(name);
    }
    g_rand_free(random);
    return names;
}

struct work {
    guint64 keys, probes;
};

// What the string tables did while run ran.
work work_of(const std::function<void()> &run)
{
    work before, after;
    tool_string_table_work(&before.keys, &before.probes);
    run();
    tool_string_table_work(&after.keys, &after.probes);
    return {after.keys - before.keys, after.probes - before.probes};
}

// Standard output thrown away while run runs (find's and an edit's output).
void quietly(const std::function<void()> &run)
{
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    FILE *null = fopen("/dev/null", "w");
    ASSERT_NE(null, nullptr);
    dup2(fileno(null), STDOUT_FILENO);
    run();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    fclose(null);
}

// Every name a namespace prefix declared on the root, each resolved.
void declare_prefixes(const std::vector<std::string> &names)
{
    std::string document = "<r";
    for (const std::string &name : names)
        document += " xmlns:" + name + "=\"urn:" + name + "\"";
    document += "/>";
    ns_table *table = ns_table_build(document.data(), document.size());
    ASSERT_NE(table, nullptr);
    for (const std::string &name : names) {
        const char *uri = ns_lookup(table, 0, name.c_str());
        ASSERT_NE(uri, nullptr) << name;
        EXPECT_EQ(uri, "urn:" + name);
        EXPECT_STREQ(ns_prefix_anywhere(table, uri), name.c_str());
    }
    ns_table_free(table);
}

// Every name a child of the root, and the path of each printed.
void print_children(const std::vector<std::string> &names)
{
    std::string document = "<r>";
    for (const std::string &name : names)
        document += "<" + name + "/>";
    document += "</r>";
    tagtree_node *root = tagtree_parse_string_no_ns(document.c_str());
    ASSERT_NE(root, nullptr);
    GArray *matches = g_array_new(FALSE, FALSE, sizeof(selected));
    guint index = 0;
    for (GList *cell = root->children; cell != nullptr; cell = cell->next) {
        selected element = {static_cast<tagtree_node *>(cell->data), ++index};
        g_array_append_val(matches, element);
    }
    name_scope scope = {root, nullptr, FALSE, TRUE, nullptr, 0};
    quietly([&] { tool_print_matches(&scope, matches, nullptr, FALSE); });
    g_array_free(matches, TRUE);
    tagtree_free_tree(root);
}

// Every name an attribute of an element added by an edit.
void add_with_attributes(const std::vector<std::string> &names)
{
    char *dir = g_dir_make_tmp("tool-tables-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    char *path = g_build_filename(dir, "doc.xml", nullptr);
    ASSERT_TRUE(g_file_set_contents(path, "<r/>", -1, nullptr));
    GPtrArray *requests = g_ptr_array_new_with_free_func(edit_request_free);
    edit_request *request = edit_request_new(EDIT_ADD, "/r", nullptr, FALSE, TRUE);
    ASSERT_NE(request, nullptr);
    request->name = g_strdup("n");
    for (const std::string &name : names)
        g_ptr_array_add(request->pairs, g_strdup((name + "=v").c_str()));
    g_ptr_array_add(requests, request);
    tool_options options = {};
    options.no_ns = TRUE;
    options.output = "-";
    log_watch watch = {};
    int status = EXIT_TROUBLE;
    quietly([&] { status = tool_run_edits(path, requests, nullptr, &options, &watch); });
    EXPECT_EQ(status, EXIT_DONE);
    g_ptr_array_free(requests, TRUE);
    unlink(path);
    rmdir(dir);
    g_free(path);
    g_free(dir);
}

TEST(ToolTables, CraftedNamesCollideUnderAFixedHash)
{
    std::vector<std::string> names = crafted_names();
    std::set<std::string> different(names.begin(), names.end());
    EXPECT_EQ(different.size(), count);
    for (const std::string &name : names)
        ASSERT_EQ(g_str_hash(name.c_str()), g_str_hash(names[0].c_str())) << name;
}

TEST(ToolTables, CraftedNamesCostAboutWhatRandomOnesDo)
{
    const struct {
        const char *table;
        void (*fill)(const std::vector<std::string> &);
    } cases[] = {
        {"namespace prefixes and names", declare_prefixes},
        {"sibling names in find's paths", print_children},
        {"attribute names of a new element", add_with_attributes},
    };
    const std::vector<std::string> crafted = crafted_names(), random = random_names();
    for (const auto &one : cases) {
        SCOPED_TRACE(one.table);
        work random_work = work_of([&] { one.fill(random); });
        work crafted_work = work_of([&] { one.fill(crafted); });
        // The names went through the tables at all ...
        EXPECT_GE(crafted_work.keys, count);
        EXPECT_EQ(crafted_work.keys, random_work.keys);
        // ... and colliding ones cost no more than twice what random ones
        // do (with g_str_hash they cost about count / 2 slots each).
        EXPECT_LE(crafted_work.probes, 2 * random_work.probes + count / 100)
            << "random names: " << random_work.probes << " slots passed over";
    }
}

}  // namespace
