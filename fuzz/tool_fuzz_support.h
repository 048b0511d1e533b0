// SPDX-License-Identifier: MIT
// Shared pieces of the fuzz targets that drive the tagtree tool in-process:
// a scratch folder, whole-file reads and writes, the fields of an input
// and the tool's standard output caught in a file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>

namespace tool_fuzz {

[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// A scratch folder, on a memory file system where there is one: a save
// syncs its file.
inline const std::string &scratch()
{
    static std::string folder = [] {
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : g_get_tmp_dir();
        char *made = g_build_filename(base, "tagtree-tool-fuzz-XXXXXX", nullptr);
        if (!g_mkdtemp(made))
            fail("no scratch folder");
        std::string path = made;
        g_free(made);
        return path;
    }();
    return folder;
}

inline bool read_file(const std::string &path, std::string *bytes)
{
    char *text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &text, &length, nullptr))
        return false;
    bytes->assign(text, length);
    g_free(text);
    return true;
}

inline void write_file(const std::string &path, const std::string &bytes)
{
    if (!g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                             nullptr))
        fail("cannot write the input");
}

// The fields of an input, each ended by a NUL byte, then the rest.
struct Reader {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    bool field(std::string *out)
    {
        const void *nul = pos < size ? std::memchr(data + pos, 0, size - pos) : nullptr;
        if (!nul)
            return false;
        size_t end = static_cast<size_t>(static_cast<const uint8_t *>(nul) - data);
        out->assign(reinterpret_cast<const char *>(data + pos), end - pos);
        pos = end + 1;
        return true;
    }
    std::string rest() const
    {
        return std::string(reinterpret_cast<const char *>(data + pos), size - pos);
    }
};

// What run() prints on standard output, caught in a scratch file.
template <typename Run>
std::string caught_stdout(Run run, int *status)
{
    const std::string path = scratch() + "/stdout";
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved < 0 || fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
        fail("cannot catch standard output");
    close(fd);
    clearerr(stdout);
    *status = run();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string printed;
    if (!read_file(path, &printed))
        fail("cannot read what was printed");
    return printed;
}

}  // namespace tool_fuzz
