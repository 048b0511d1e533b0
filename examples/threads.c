/* SPDX-License-Identifier: MIT */
/* Parse several documents at once, one thread each, and tell which parse
 * failed: a GLib log handler runs on the thread that logs, so a
 * thread-local flag that the handler sets belongs to the parse on that
 * thread alone. Prints one line per document, in order.
 *
 *   threads
 */
#include <stdio.h>

#include <tagtree.h>

static _Thread_local int parse_warned;

static void note_warning(const gchar *domain, GLogLevelFlags level, const gchar *message,
                         gpointer user_data)
{
    (void)domain;
    (void)level;
    (void)message;
    (void)user_data;
    parse_warned = 1;
}

struct job {
    const char *xml;
    int failed;
    int elements;
};

static gpointer parse_one(gpointer data)
{
    struct job *job = data;
    tagtree_node *root;
    GList *all;

    parse_warned = 0;
    root = tagtree_parse_string(job->xml);
    job->failed = parse_warned || root == NULL;
    all = tagtree_get_all_tags(root);
    job->elements = (int)g_list_length(all);
    g_list_free(all);
    tagtree_free_tree(root);
    return NULL;
}

int main(void)
{
    struct job jobs[] = {
        {"<config><net name=\"lan\"/><net name=\"wan\"/></config>", 0, 0},
        {"<config><net name=\"lan\"></config>", 0, 0}, /* mismatched tag */
        {"<status>up</status>", 0, 0},
        {"<a><b/>", 0, 0}, /* ends too early */
    };
    GThread *threads[sizeof jobs / sizeof jobs[0]];
    size_t i;

    /* One handler for the default domain, installed before the threads
     * start; the library logs its warnings there. */
    g_log_set_handler(NULL, G_LOG_LEVEL_WARNING, note_warning, NULL);
    for (i = 0; i < sizeof jobs / sizeof jobs[0]; i++)
        threads[i] = g_thread_new("parse", parse_one, &jobs[i]);
    for (i = 0; i < sizeof jobs / sizeof jobs[0]; i++)
        g_thread_join(threads[i]);
    for (i = 0; i < sizeof jobs / sizeof jobs[0]; i++)
        printf("document %zu: %s (%d elements read)\n", i + 1, jobs[i].failed ? "failed" : "ok",
               jobs[i].elements);
    return 0;
}
