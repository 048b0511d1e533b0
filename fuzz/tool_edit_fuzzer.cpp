// SPDX-License-Identifier: MIT
// The tagtree tool's edits, driven in-process: the input decodes into one
// edit (set, set-text, rm or add, its element, names and value, plain or
// namespace-aware, --rewrite or not) and a document. The tool writes the
// result to another file (-o), which it must either leave unwritten, the
// edit refused with status 1 or 2, or fill with a document that is
// well-formed, reads back through the library, and differs from the input
// only inside the element edited (or, for rm, its parent). The input file
// is never touched.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <expat.h>
#include <glib.h>

#include "tagtree.h"
#include "tool_fuzz_support.h"

extern "C" {
#include "edit.h"
}

namespace {

using tool_fuzz::fail;
using tool_fuzz::read_file;
using tool_fuzz::scratch;
using tool_fuzz::write_file;

// Whether an element's name is the one edited: the local name read
// namespace-aware, the whole name in plain mode.
bool name_is(const char *name, const std::string &wanted, bool no_ns)
{
    const char *colon = no_ns ? nullptr : std::strrchr(name, ':');
    return wanted == (colon ? colon + 1 : name);
}

struct Element {
    size_t start, end;
    bool matches;
    long parent;
};

struct SpanState {
    XML_Parser parser;
    const std::string *wanted;
    bool no_ns;
    std::vector<Element> elements;
    std::vector<long> open;
};

void XMLCALL span_start(void *data, const XML_Char *name, const XML_Char **)
{
    auto *s = static_cast<SpanState *>(data);
    size_t start = static_cast<size_t>(XML_GetCurrentByteIndex(s->parser));
    // The end of an empty-element tag, until an end tag says otherwise.
    size_t end = start + static_cast<size_t>(XML_GetCurrentByteCount(s->parser));
    s->elements.push_back(
        {start, end, name_is(name, *s->wanted, s->no_ns), s->open.empty() ? -1 : s->open.back()});
    s->open.push_back(static_cast<long>(s->elements.size()) - 1);
}

void XMLCALL span_end(void *data, const XML_Char *)
{
    auto *s = static_cast<SpanState *>(data);
    Element &e = s->elements[static_cast<size_t>(s->open.back())];
    s->open.pop_back();
    if (XML_GetCurrentByteCount(s->parser) > 0)
        e.end = static_cast<size_t>(XML_GetCurrentByteIndex(s->parser) +
                                    XML_GetCurrentByteCount(s->parser));
}

// Whether the bytes that differ lie inside one element of the name edited
// or, for rm, inside its parent (which loses the element's line), as
// expat places them in the input read plainly.
bool within_target(const std::string &before, const std::string &after, const std::string &wanted,
                   bool no_ns, bool removal)
{
    size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        prefix++;
    size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        suffix++;
    if (before == after)
        return true;
    const size_t from = prefix, to = before.size() - suffix;
    SpanState state{XML_ParserCreate(nullptr), &wanted, no_ns, {}, {}};
    XML_SetUserData(state.parser, &state);
    XML_SetElementHandler(state.parser, span_start, span_end);
    XML_Parse(state.parser, before.data(), static_cast<int>(before.size()), 1);
    XML_ParserFree(state.parser);
    for (const Element &e : state.elements) {
        if (!e.matches)
            continue;
        const Element &span =
            removal && e.parent >= 0 ? state.elements[static_cast<size_t>(e.parent)] : e;
        if (span.start <= from && to <= span.end)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    tool_fuzz::Reader input{data + 1, size - 1};
    std::string target, name, value, pair;
    if (!input.field(&target) || !input.field(&name) || !input.field(&value) || !input.field(&pair))
        return 0;
    std::string document = input.rest();
    const auto kind = static_cast<edit_kind>(mode & 3);
    const bool no_ns = mode & 4, rewrite = mode & 8;

    const std::string in_path = scratch() + "/in.xml", out_path = scratch() + "/out.xml";
    write_file(in_path, document);
    unlink(out_path.c_str());

    tool_options options{};
    options.no_ns = no_ns;
    options.rewrite = rewrite;
    options.output = out_path.c_str();
    options.tests = g_ptr_array_new_with_free_func(tool_free_test);
    // The tool's own log handler counts the library's warnings, which tell
    // a partial tree; quiet, it prints none of them.
    log_watch watch{0, FALSE, TRUE, nullptr, 0};
    g_log_set_default_handler(tool_log_handler, &watch);
    edit_request *request = edit_request_new(kind, target.c_str(), nullptr, FALSE, no_ns);
    int status = EXIT_TROUBLE;
    if (request) {
        switch (kind) {
        case EDIT_SET:
            request->attr = g_strdup(name.c_str());
            request->value = g_strdup(value.c_str());
            break;
        case EDIT_SET_TEXT:
            request->value = g_strdup(value.c_str());
            break;
        case EDIT_RM:
            request->attr = name.empty() ? nullptr : g_strdup(name.c_str());
            break;
        case EDIT_ADD:
            request->name = g_strdup(name.c_str());
            request->text = value.empty() ? nullptr : g_strdup(value.c_str());
            if (!pair.empty())
                g_ptr_array_add(request->pairs, g_strdup(pair.c_str()));
            break;
        }
        GPtrArray *requests = g_ptr_array_new_with_free_func(edit_request_free);
        g_ptr_array_add(requests, request);
        status = edit_request_check(request, "");
        if (status == TOOL_CARRY_ON)
            status = tool_run_edits(in_path.c_str(), requests, nullptr, &options, &watch);
        g_ptr_array_free(requests, TRUE);
    }
    g_ptr_array_free(options.tests, TRUE);

    std::string in_after, out;
    if (!read_file(in_path, &in_after) || in_after != document)
        fail("the input file changed");
    const bool written = read_file(out_path, &out);
    if (status != EXIT_DONE) {
        if (status != EXIT_TROUBLE && status != EXIT_NO_MATCH)
            fail("an exit status other than 0, 1 or 2");
        if (written)
            fail("a refused edit wrote its output");
        return 0;
    }
    if (!written)
        fail("an edit done wrote no output");
    // Well-formed, and read back by the library without a warning.
    watch.warnings = 0;
    tagtree_node *root =
        no_ns ? tagtree_parse_string_no_ns(out.c_str()) : tagtree_parse_string(out.c_str());
    if (!root || watch.warnings != 0 || out.find('\0') != std::string::npos)
        fail("the edited document does not read back");
    tagtree_free_tree(root);
    XML_Parser check = no_ns ? XML_ParserCreate(nullptr) : XML_ParserCreateNS(nullptr, '*');
    const bool well_formed =
        XML_Parse(check, out.data(), static_cast<int>(out.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(check);
    if (!well_formed)
        fail("the edited document is not well-formed");
    // A rewrite lays the whole document out anew; otherwise only the
    // element edited may change.
    if (!rewrite && target[0] != '/') {
        std::string wanted = target;
        size_t brace = wanted.find('}');
        if (brace != std::string::npos)
            wanted = wanted.substr(brace + 1);
        size_t colon = wanted.rfind(':');
        if (colon != std::string::npos && !no_ns)
            wanted = wanted.substr(colon + 1);
        if (!within_target(document, out, wanted, no_ns, kind == EDIT_RM && name.empty()))
            fail("bytes outside the element edited changed");
    }
    return 0;
}
