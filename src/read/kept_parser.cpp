// SPDX-License-Identifier: MIT
// The parsers kept per thread, under a POSIX thread key: the key's
// destructor frees a thread's parsers when it ends (the library is linked
// to stay loaded, so the destructor outlives any dlclose), and no TLS
// model is involved, so the library loads with dlopen anywhere. Each
// thread uses only its own parsers: a fork copies the calling thread's
// along with it, in whatever state they are.
#include "read/kept_parser.h"

#include <pthread.h>

#include <atomic>
#include <new>

#include <glib.h>

#include "read/hash_salt.h"
#include "tagtree.h"

namespace tagtree {

namespace {

struct kept_parsers {
    XML_Parser parser[2];  // by namespaces
    bool busy[2];
    tagtree::salt_source salts;
};

pthread_key_t key;
pthread_once_t key_once = PTHREAD_ONCE_INIT;
// Set once the key exists; without it every parse makes its own parser.
std::atomic<bool> key_usable{false};

void free_kept_parsers(void *data) noexcept
{
    auto *kept = static_cast<kept_parsers *>(data);
    for (XML_Parser parser : kept->parser)
        if (parser)
            XML_ParserFree(parser);
    kept->~kept_parsers();
    g_free(kept);
}

void make_key() noexcept
{
    if (pthread_key_create(&key, free_kept_parsers) == 0)
        key_usable.store(true, std::memory_order_release);
}

XML_Parser create_parser(bool namespaces) noexcept
{
    const XML_Char separator[] = {TAGTREE_NAMESPACE_SEPARATOR, '\0'};
    return XML_ParserCreate_MM(nullptr, nullptr, namespaces ? separator : nullptr);
}

}  // namespace

XML_Parser take_kept_parser(bool namespaces) noexcept
{
    pthread_once(&key_once, make_key);
    if (!key_usable.load(std::memory_order_acquire))
        return nullptr;
    auto *kept = static_cast<kept_parsers *>(pthread_getspecific(key));
    if (!kept) {
        void *block = g_try_malloc(sizeof(kept_parsers));
        if (!block)
            return nullptr;
        kept = new (block) kept_parsers{};
        if (pthread_setspecific(key, kept) != 0) {
            kept->~kept_parsers();
            g_free(kept);
            return nullptr;
        }
    }
    if (kept->busy[namespaces])
        return nullptr;
    if (!kept->parser[namespaces] && !(kept->parser[namespaces] = create_parser(namespaces)))
        return nullptr;
    kept->busy[namespaces] = true;
    // Each document gets a salt of its own, as a new parser would draw.
    if (const unsigned long salt = kept->salts.next())
        XML_SetHashSalt(kept->parser[namespaces], salt);
    return kept->parser[namespaces];
}

void give_back_parser(XML_Parser parser, bool namespaces, bool keep) noexcept
{
    auto *kept = key_usable.load(std::memory_order_acquire)
                     ? static_cast<kept_parsers *>(pthread_getspecific(key))
                     : nullptr;
    if (!kept || kept->parser[namespaces] != parser) {
        XML_ParserFree(parser);
        return;
    }
    kept->busy[namespaces] = false;
    // A reset parser holds nothing of the document: no handler, no user
    // data, no hash salt (the next document's is set as it is taken).
    if (keep && XML_ParserReset(parser, nullptr))
        return;
    XML_ParserFree(parser);
    kept->parser[namespaces] = nullptr;
}

}  // namespace tagtree
