// SPDX-License-Identifier: MIT
// File loading: a whole regular file read into one buffer, then parsed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "base/containers.h"
#include "base/messages.h"
#include "read/read_private.h"

namespace {

constexpr const char *reader_name = "tagtree_readfile";

struct file_closer {
    int fd;
    ~file_closer()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Reads exactly size bytes; false on an error or an end of file before size.
bool read_fully(int fd, char *buffer, std::size_t size) noexcept
{
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

namespace tagtree {

char *tagtree_readfile(const char *path, std::size_t *size_read) noexcept
{
    const char *shown = path ? path : "(null)";
    // O_NONBLOCK so that a FIFO does not wait for a writer before it is
    // refused as not a regular file; a regular file reads the same.
    file_closer file{path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1};
    if (file.fd < 0) {
        log(log_message::readfile_open, reader_name, shown);
        return nullptr;
    }
    // The checks apply to the file actually opened, not to whatever the path
    // names by now.
    struct stat64 info;
    if (fstat64(file.fd, &info) != 0) {
        log(log_message::readfile_stat, reader_name, shown);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        log(log_message::readfile_not_a_file, reader_name, shown);
        return nullptr;
    }
    auto size = static_cast<std::uint64_t>(info.st_size);
    std::unique_ptr<char, g_free_deleter> buffer;
    if (size < SIZE_MAX)
        buffer.reset(static_cast<char *>(g_try_malloc(static_cast<std::size_t>(size) + 1)));
    if (!buffer) {
        // The size as a 64-bit number: ssize_t would cut it on 32-bit targets.
        log(log_message::readfile_memory, reader_name, static_cast<gint64>(info.st_size));
        return nullptr;
    }
    if (!read_fully(file.fd, buffer.get(), static_cast<std::size_t>(size)))
        return nullptr;  // a short read gives null without a message
    buffer.get()[size] = '\0';
    *size_read = static_cast<std::size_t>(size);
    return buffer.release();
}

}  // namespace tagtree

extern "C" {

tagtree_node *tagtree_load_file(const char *path) noexcept
{
    std::size_t size = 0;
    char *buffer = tagtree::tagtree_readfile(path, &size);
    return tagtree::parse_buffer(buffer, size, true);
}

tagtree_node *tagtree_load_file_no_ns(const char *path) noexcept
{
    std::size_t size = 0;
    char *buffer = tagtree::tagtree_readfile(path, &size);
    return tagtree::parse_buffer(buffer, size, false);
}

}  // extern "C"
