// SPDX-License-Identifier: MIT
// A document read namespace-aware gives the same tree, the same text when
// written back and the same messages whether the library resolves its
// prefixes on a plain expat parse or expat's namespace processing does,
// read whole and in the small pieces that documents beyond expat's int
// length are fed in. The first byte picks the piece size (1 to 64 bytes);
// the rest is the document (up to its first NUL, or whole when it starts as
// UTF-16 does).
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "read/read_private.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::install_log_handler();
    return 0;
}

namespace {

// The tree, its text written back and every message, the writer's included.
std::string reading(std::string_view text, tagtree::prefix_resolution resolution, std::size_t limit)
{
    fuzz::log_record().reset();
    tagtree_node *root = tagtree::parse_text(text, true, limit, resolution);
    if (root)
        fuzz::check_tree(root);
    std::string out = fuzz::describe_tree(root);
    if (root) {
        char *xml = tagtree_get_xml(root);
        out += std::string("---\n") + (xml ? xml : "(not written)") + "\n";
        g_free(xml);
    }
    tagtree_free_tree(root);
    out += "--- " + std::to_string(fuzz::log_record().warnings()) + " warnings, last:\n" +
           fuzz::log_record().last_warning();
    return out;
}

void compare(std::string_view text, std::size_t limit)
{
    const std::string library = reading(text, tagtree::prefix_resolution::library, limit);
    const std::string expat = reading(text, tagtree::prefix_resolution::expat, limit);
    if (library != expat)
        fuzz::fail("prefixes resolved here and by expat give different readings",
                   library + "\n=== expat:\n" + expat);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t limit = data[0] % 64 + 1;
    std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    if (tagtree::utf16_start(text) == tagtree::utf16_order::no)
        text = text.substr(0, text.find('\0'));
    compare(text, tagtree::default_piece_limit);
    compare(text, limit);
    return 0;
}
