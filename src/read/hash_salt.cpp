// SPDX-License-Identifier: MIT
#include "read/hash_salt.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>

namespace tagtree {

namespace {

// Forks of the process so far, counted in each child: a thread whose key
// was drawn before the last fork draws a new one.
std::atomic<unsigned> forks{0};
pthread_once_t fork_watch_once = PTHREAD_ONCE_INIT;

void count_fork() noexcept
{
    forks.fetch_add(1, std::memory_order_relaxed);
}

void watch_forks() noexcept
{
    pthread_atfork(nullptr, nullptr, count_fork);
}

inline std::uint64_t rotate(std::uint64_t x, int bits) noexcept
{
    return x << bits | x >> (64 - bits);
}

inline void sip_round(std::uint64_t v[4]) noexcept
{
    v[0] += v[1];
    v[1] = rotate(v[1], 13) ^ v[0];
    v[0] = rotate(v[0], 32);
    v[2] += v[3];
    v[3] = rotate(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = rotate(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = rotate(v[1], 17) ^ v[2];
    v[2] = rotate(v[2], 32);
}

// SipHash-2-4 of one 64-bit word (an eight-byte message).
std::uint64_t siphash(const std::uint64_t key[2], std::uint64_t word) noexcept
{
    std::uint64_t v[4] = {key[0] ^ 0x736f6d6570736575ULL, key[1] ^ 0x646f72616e646f6dULL,
                          key[0] ^ 0x6c7967656e657261ULL, key[1] ^ 0x7465646279746573ULL};
    v[3] ^= word;
    sip_round(v);
    sip_round(v);
    v[0] ^= word;
    const std::uint64_t last = std::uint64_t{8} << 56;  // the message's length
    v[3] ^= last;
    sip_round(v);
    sip_round(v);
    v[0] ^= last;
    v[2] ^= 0xff;
    for (int i = 0; i < 4; ++i)
        sip_round(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

}  // namespace

bool salt_source::keyed() noexcept
{
    pthread_once(&fork_watch_once, watch_forks);
    const unsigned seen = forks.load(std::memory_order_relaxed);
    if (has_key_ && forks_ == seen)
        return true;
    // Never blocking: where the kernel's source is not ready, expat draws
    // its own salts as it would for a new parser.
    has_key_ = getrandom(key_, sizeof key_, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof key_);
    forks_ = seen;
    counter_ = 0;
    return has_key_;
}

unsigned long salt_source::next() noexcept
{
    if (!keyed())
        return 0;
    // 0 asks expat for a salt of its own: the next counter's in its place.
    for (;;) {
        const auto salt = static_cast<unsigned long>(siphash(key_, counter_++));
        if (salt)
            return salt;
    }
}

}  // namespace tagtree
