// SPDX-License-Identifier: MIT
// Hash salts for the kept parsers: a fresh, unpredictable one for every
// document without the system call expat makes for each new salt.
#pragma once

#include <cstdint>

namespace tagtree {

// One thread's salts: SipHash-2-4 of a counter under a key drawn once from
// the kernel's random source, and drawn again in the child of a fork, so
// that parent and child never share a salt.
class salt_source {
public:
    // The salt for the next document; 0 where no key could be drawn, for
    // expat to draw its own.
    unsigned long next() noexcept;

private:
    bool keyed() noexcept;

    std::uint64_t key_[2] = {0, 0};
    std::uint64_t counter_ = 0;
    unsigned forks_ = 0;  // the process's forks seen when the key was drawn
    bool has_key_ = false;
};

}  // namespace tagtree
