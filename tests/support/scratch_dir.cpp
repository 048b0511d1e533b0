// SPDX-License-Identifier: MIT
#include "support/scratch_dir.h"

#include <glib.h>
#include <glib/gstdio.h>

namespace {

// A directory that can't be opened gives an empty set, just like one with no entries.
// g_dir_read_name leaves out "." and "..", so remove_all can descend into every name it gets.
std::set<std::string> names_in(const std::string &dir)
{
    std::set<std::string> names;
    if (GDir *d = g_dir_open(dir.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(d))
            names.insert(name);
        g_dir_close(d);
    }
    return names;
}

// Tests make only a level or two of subdirectories, so recursion is fine.
void remove_all(const std::string &dir)
{
    for (const std::string &name : names_in(dir)) {
        std::string path = dir + "/" + name;
        // The directory test follows symbolic links, so a link to a directory passes it too; the
        // second test sends such a link to g_remove, which deletes the link and leaves its
        // target's contents alone.
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) &&
            !g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK))
            remove_all(path);
        else
            g_remove(path.c_str());
    }
    g_rmdir(dir.c_str());
}

}  // namespace

ScratchDir::ScratchDir(const char *prefix)
{
    std::string pattern = std::string(prefix) + "-XXXXXX";
    if (char *dir = g_dir_make_tmp(pattern.c_str(), nullptr)) {
        path_ = dir;
        g_free(dir);
    }
}

ScratchDir::~ScratchDir()
{
    if (!path_.empty())
        remove_all(path_);
}

std::set<std::string> ScratchDir::entries(const std::string &sub) const
{
    return names_in(sub.empty() ? path_ : file(sub));
}

std::string FileContents(const std::string &path)
{
    char *bytes = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &bytes, &length, nullptr))
        return "<unreadable>";
    // Built from the length, so that NUL bytes inside the file are kept.
    std::string copy(bytes, length);
    g_free(bytes);
    return copy;
}
