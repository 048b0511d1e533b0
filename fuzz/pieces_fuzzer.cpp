// SPDX-License-Identifier: MIT
// A document longer than expat's int limit is fed to it in several pieces;
// a warning must come exactly when it comes from one call, and a
// well-formed document must give the tree one call gives. This target
// drives the internal parse routine with a tiny piece size, chosen by the
// first byte (the second picks the mode), and compares it with one call.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "read/read_private.h"

using fuzz::require;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::install_log_handler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    size_t limit = data[0] % 64 + 1;
    bool namespaces = data[1] & 1;
    std::string_view text(reinterpret_cast<const char *>(data + 2), size - 2);
    // As the string entry points see it, or whole, as a file loads, when it
    // starts as UTF-16 does.
    if (tagtree::utf16_start(text) == tagtree::utf16_order::no)
        text = text.substr(0, text.find('\0'));

    fuzz::log_record().reset();
    tagtree_node *whole = tagtree::parse_text(text, namespaces);
    const std::string whole_warning = fuzz::log_record().last_warning();
    const int whole_warnings = fuzz::log_record().warnings();

    fuzz::log_record().reset();
    tagtree_node *pieces = tagtree::parse_text(text, namespaces, limit);
    if (pieces)
        fuzz::check_tree(pieces);
    if (fuzz::log_record().warnings() != whole_warnings)
        fuzz::fail("pieces and one call disagree on a warning",
                   whole_warning + "\n" + fuzz::log_record().last_warning());
    // On malformed input expat may stop at another token when the text is
    // cut elsewhere (junk after the root is reported at its first complete
    // token; a run of text cut in two is delivered up to the cut before the
    // error in it shows), so only a well-formed document's trees must match.
    std::string a = fuzz::describe_tree(whole), b = fuzz::describe_tree(pieces);
    if (!whole_warnings && a != b)
        fuzz::fail("pieces give another tree than one call", a + "---\n" + b);
    tagtree_free_tree(whole);
    tagtree_free_tree(pieces);
    return 0;
}
