// SPDX-License-Identifier: MIT
// The tagtree tool's apply, driven in-process on a document and a script:
// the first byte picks plain or namespace-aware reading and --rewrite, the
// bytes up to the first NUL are the script, the rest the document. The
// script is applied twice, written with -o and shown with --dry-run: both
// must end with the same status (0, 1 or 2); a refused script writes and
// shows nothing; a script done writes a document the library reads back
// without a warning, and its diff, applied to the document as patch does,
// gives exactly that document (no diff at all when it is the same). The
// input file never changes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <glib.h>

#include "tagtree.h"
#include "tool_fuzz_support.h"

extern "C" {
#include "commands.h"
}

namespace {

using tool_fuzz::fail;

// The lines of text, each with its line feed (the last may lack one).
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

unsigned long number(const std::string &line, size_t *at)
{
    size_t start = *at;
    while (*at < line.size() && line[*at] >= '0' && line[*at] <= '9')
        ++*at;
    if (*at == start)
        fail("a hunk header without its numbers");
    return std::strtoul(line.c_str() + start, nullptr, 10);
}

// The document the unified diff makes of old, checking every context and
// removed line and every count against old.
std::string patched(const std::string &old, const std::string &diff)
{
    const std::vector<std::string> in = lines_of(old), d = lines_of(diff);
    if (d.size() < 3 || d[0].rfind("--- ", 0) != 0 || d[1].rfind("+++ ", 0) != 0)
        fail("a diff without its file header");
    std::string out;
    size_t next = 0;  // the first line of old not yet copied
    size_t i = 2;
    while (i < d.size()) {
        const std::string &header = d[i++];
        size_t at = 4;
        if (header.rfind("@@ -", 0) != 0)
            fail("a hunk that does not start with @@");
        unsigned long old_start = number(header, &at);
        if (header[at++] != ',')
            fail("a hunk header without its old count");
        unsigned long old_count = number(header, &at);
        if (header.compare(at, 2, " +") != 0)
            fail("a hunk header without its new range");
        at += 2;
        number(header, &at);
        if (header[at++] != ',')
            fail("a hunk header without its new count");
        unsigned long new_count = number(header, &at);
        size_t first = old_count > 0 ? old_start - 1 : old_start;
        if (first < next || first > in.size())
            fail("hunks out of order");
        for (; next < first; next++)
            out += in[next];
        unsigned long seen_old = 0, seen_new = 0;
        while (i < d.size() && d[i].rfind("@@ ", 0) != 0) {
            std::string line = d[i++].substr(1);
            const char mark = d[i - 1][0];
            if (i < d.size() && d[i] == "\\ No newline at end of file\n") {
                if (line.empty() || line.back() != '\n')
                    fail("a line marked without line feed that had none to drop");
                line.pop_back();
                i++;
            }
            if (mark == ' ' || mark == '-') {
                if (next >= in.size() || in[next] != line)
                    fail("a context or removed line that the document does not hold");
                next++;
                seen_old++;
            }
            if (mark == ' ' || mark == '+') {
                out += line;
                seen_new++;
            }
            if (mark != ' ' && mark != '-' && mark != '+')
                fail("a hunk line with no mark");
        }
        if (seen_old != old_count || seen_new != new_count)
            fail("a hunk whose counts are not its lines'");
    }
    for (; next < in.size(); next++)
        out += in[next];
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    tool_fuzz::Reader input{data + 1, size - 1};
    std::string script;
    if (!input.field(&script))
        return 0;
    const std::string document = input.rest();
    const std::string in_path = tool_fuzz::scratch() + "/in.xml",
                      script_path = tool_fuzz::scratch() + "/script.txt",
                      out_path = tool_fuzz::scratch() + "/out.xml";
    tool_fuzz::write_file(in_path, document);
    tool_fuzz::write_file(script_path, script);
    unlink(out_path.c_str());

    tool_options options{};
    options.no_ns = mode & 1;
    options.rewrite = mode & 2;
    options.wait = -1;
    options.output = out_path.c_str();
    options.tests = g_ptr_array_new_with_free_func(tool_free_test);
    log_watch watch{0, FALSE, TRUE, nullptr, 0};
    g_log_set_default_handler(tool_log_handler, &watch);
    char *operands[] = {const_cast<char *>(in_path.c_str()),
                        const_cast<char *>(script_path.c_str())};
    int status = 0, dry_status = 0;
    const std::string printed = tool_fuzz::caught_stdout(
        [&] { return tool_run_apply(operands, 2, &options, &watch); }, &status);
    options.output = nullptr;
    options.dry_run = TRUE;
    const std::string diff = tool_fuzz::caught_stdout(
        [&] { return tool_run_apply(operands, 2, &options, &watch); }, &dry_status);
    g_ptr_array_free(options.tests, TRUE);

    std::string in_after, out;
    if (!tool_fuzz::read_file(in_path, &in_after) || in_after != document)
        fail("the input file changed");
    if (status != EXIT_DONE && status != EXIT_NO_MATCH && status != EXIT_TROUBLE)
        fail("an exit status other than 0, 1 or 2");
    if (dry_status != status)
        fail("the dry run ends otherwise than the edit");
    if (!printed.empty())
        fail("an edit written with -o printed something");
    const bool written = tool_fuzz::read_file(out_path, &out);
    if (status != EXIT_DONE) {
        if (written || !diff.empty())
            fail("a refused script wrote or showed a result");
        return 0;
    }
    if (!written)
        fail("a script done wrote no output");
    watch.warnings = 0;
    tagtree_node *root =
        options.no_ns ? tagtree_parse_string_no_ns(out.c_str()) : tagtree_parse_string(out.c_str());
    if (!root || watch.warnings != 0)
        fail("the edited document does not read back");
    tagtree_free_tree(root);
    if (diff.empty() != (out == document))
        fail(diff.empty() ? "no diff of a change" : "a diff of nothing");
    if (!diff.empty() && patched(document, diff) != out)
        fail("the diff does not patch the document into the result");
    return 0;
}
