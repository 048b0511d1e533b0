// SPDX-License-Identifier: MIT
// Loads libtagtree.so.0 with dlopen in a process whose spare static TLS is
// used up, and parses with it: the library must need none.
//   static_tls_probe HOG-LIBRARY LIBTAGTREE
// Copies of HOG-LIBRARY (8 bytes of initial-exec TLS each) are loaded from
// a scratch folder until glibc refuses one.
#include <dlfcn.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tagtree.h"

// Reads the whole file into memory and writes it back out under the new name. On a failed read
// contents stays NULL, which g_free accepts.
static int copy_file(const char *from, const char *to)
{
    gchar *contents = NULL;
    gsize size = 0;
    int ok = g_file_get_contents(from, &contents, &size, NULL) &&
             g_file_set_contents(to, contents, (gssize)size, NULL);
    g_free(contents);
    return ok;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: static_tls_probe HOG-LIBRARY LIBTAGTREE\n");
        return 2;
    }
    gchar *folder = g_dir_make_tmp("tagtree-tls-XXXXXX", NULL);
    if (!folder) {
        fprintf(stderr, "FAIL: no scratch folder\n");
        return 1;
    }
    int loaded = 0, full = 0, status = 1;
    // The bound ends the loop where static TLS never runs out: 4096 copies of 8 bytes ask for 32
    // KiB in all.
    for (int i = 0; i < 4096 && !full; ++i) {
        gchar *name = g_strdup_printf("%s/hog%d.so", folder, i);
        if (!copy_file(argv[1], name)) {
            fprintf(stderr, "FAIL: cannot copy %s\n", argv[1]);
            g_free(name);
            goto out;
        }
        // Each copy is a separate file, so the loader gives it TLS of its own; opening one file
        // repeatedly would only return the same handle. The handles stay open so that their TLS
        // stays taken.
        void *hog = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        // The mapping outlives the name, and g_rmdir at the end needs an empty folder.
        remove(name);
        g_free(name);
        if (hog) {
            ++loaded;
            continue;
        }
        const char *why = dlerror();
        // Only a refusal that names static TLS counts as running out; any other load error fails
        // the probe.
        if (!why || !strstr(why, "static TLS")) {
            fprintf(stderr, "FAIL: a copy of the hog did not load: %s\n", why ? why : "?");
            goto out;
        }
        full = 1;
    }
    if (!full) {
        fprintf(stderr, "FAIL: static TLS never ran out (%d libraries loaded)\n", loaded);
        goto out;
    }
    void *library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        printf("FAIL: %s does not load once static TLS is used up: %s\n", argv[2], dlerror());
        goto out;
    }
    // Looked up at run time, because linking against the library would load it at startup, before
    // the hogs.
    tagtree_node *(*parse)(const char *) =
        (tagtree_node * (*)(const char *)) dlsym(library, "tagtree_parse_string");
    void (*release)(tagtree_node *) = (void (*)(tagtree_node *))dlsym(library, "tagtree_free_tree");
    tagtree_node *root = parse && release ? parse("<r><c>text</c></r>") : NULL;
    if (!root || strcmp(root->name, "r") != 0) {
        printf("FAIL: the library loaded but did not parse\n");
        goto out;
    }
    release(root);
    printf("static TLS used up after %d libraries; libtagtree.so.0 loads and parses\n", loaded);
    status = 0;
// Failures arrive here with status still 1.
out:
    g_rmdir(folder);
    g_free(folder);
    return status;
}
