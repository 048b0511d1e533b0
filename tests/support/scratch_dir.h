// SPDX-License-Identifier: MIT
// A fresh directory for the files of one test, removed with everything in
// it when the test ends.
#pragma once

#include <set>
#include <string>

class ScratchDir {
public:
    // Creates PREFIX-XXXXXX in the system's temporary directory; path() is
    // empty when that failed.
    explicit ScratchDir(const char *prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return path_; }
    // The path of name inside the directory.
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // The names in the directory, or in its subdirectory sub.
    std::set<std::string> entries(const std::string &sub = "") const;

private:
    std::string path_;
};

// The whole contents of the file at path, or "<unreadable>".
std::string FileContents(const std::string &path);
