// SPDX-License-Identifier: MIT
// The tagtree tool's reading commands, driven in-process: the first byte
// picks find, get, check or fmt and their options (plain or
// namespace-aware, --stored, --all or --count, -0 or --tree,
// --escape-newlines, find and get over the document twice as several
// files), two NUL-ended fields give ELEMENT and ATTR (get) or a TEST
// (find), the rest is the document. Every run ends with status 0, 1
// or 2; a document the library reads without a warning checks as
// well-formed; what fmt prints reads back through the library, with as
// many elements; find and get print something exactly when they find
// something, and every path find prints selects an element for get; over
// several files, every result starts with its file's name.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <glib.h>

#include "tagtree.h"
#include "tool_fuzz_support.h"

extern "C" {
#include "commands.h"
#include "several_files.h"
}

namespace {

using tool_fuzz::fail;

void count_node(tagtree_node *, gpointer count)
{
    ++*static_cast<unsigned long *>(count);
}

// The number of elements the library reads in text (no warning allowed),
// or -1.
long elements_read(const std::string &text, bool no_ns, log_watch *watch)
{
    unsigned before = watch->warnings;
    tagtree_node *root =
        no_ns ? tagtree_parse_string_no_ns(text.c_str()) : tagtree_parse_string(text.c_str());
    unsigned long count = 0;
    if (root != nullptr)
        tagtree_iterate_depth(root, count_node, &count);
    tagtree_free_tree(root);
    return root != nullptr && watch->warnings == before ? static_cast<long>(count) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    tool_fuzz::Reader input{data + 1, size - 1};
    std::string element, extra;
    if (!input.field(&element) || !input.field(&extra))
        return 0;
    const std::string document = input.rest();
    const std::string path = tool_fuzz::scratch() + "/read.xml";
    tool_fuzz::write_file(path, document);

    const int command = mode & 3;
    tool_options options{};
    options.no_ns = mode & 4;
    options.stored = mode & 8;
    options.all = command == 1 && (mode & 16);
    options.count = command == 0 && (mode & 16);
    options.nul = command < 2 && (mode & 32);
    options.tree = command == 3 && (mode & 32);
    options.escape_newlines = options.tree && (mode & 64);
    options.wait = -1;
    options.tests = g_ptr_array_new_with_free_func(tool_free_test);
    log_watch watch{0, FALSE, TRUE, nullptr, 0};
    g_log_set_default_handler(tool_log_handler, &watch);

    // The last bit: find or get over the document twice, as several files.
    const bool several = command < 2 && (mode & 128);
    std::vector<char *> operands{const_cast<char *>(path.c_str())};
    if (several) {
        options.element = element.c_str();
        options.attr = command == 1 && !extra.empty() ? extra.c_str() : nullptr;
        operands.push_back(const_cast<char *>(path.c_str()));
    } else if (command < 2) {
        operands.push_back(const_cast<char *>(element.c_str()));
        if (!extra.empty())
            operands.push_back(const_cast<char *>(extra.c_str()));
    }
    const tool_command_run runs[] = {tool_run_find, tool_run_get, tool_run_check, tool_run_fmt};
    int status = 0;
    const std::string printed = tool_fuzz::caught_stdout(
        [&] {
            return several ? tool_run_on_files(runs[command], operands.data(), 2, &options, &watch)
                           : runs[command](operands.data(), static_cast<int>(operands.size()),
                                           &options, &watch);
        },
        &status);
    if (several) {
        if (status != EXIT_DONE && status != EXIT_NO_MATCH && status != EXIT_TROUBLE)
            fail("an exit status other than 0, 1 or 2");
        // Every result starts with the file's name.
        const std::string prefix = path + (options.nul ? std::string(1, '\0') : ":");
        if (!printed.empty() && printed.compare(0, prefix.size(), prefix) != 0)
            fail("a result of several files without its file's name");
        if (status == EXIT_NO_MATCH && !printed.empty() && !options.count)
            fail("several files printed a result and found nothing");
        g_ptr_array_free(options.tests, TRUE);
        return 0;
    }
    if (status != EXIT_DONE && status != EXIT_NO_MATCH && status != EXIT_TROUBLE)
        fail("an exit status other than 0, 1 or 2");
    const bool has_nul = document.find('\0') != std::string::npos;
    watch.warnings = 0;
    const long elements = has_nul ? -1 : elements_read(document, options.no_ns, &watch);

    switch (command) {
    case 0:  // find
        if (options.count) {
            if (status != EXIT_TROUBLE &&
                (printed.empty() || (printed == "0\n") != (status == EXIT_NO_MATCH)))
                fail("find --count printed otherwise than it found");
        } else if (status != EXIT_TROUBLE && printed.empty() != (status == EXIT_NO_MATCH)) {
            fail("find printed otherwise than it found");
        }
        if (status == EXIT_DONE && !options.count && !options.nul) {
            // Each path printed reads back to an element.
            tool_options get_options{};
            get_options.no_ns = options.no_ns;
            get_options.stored = TRUE;
            get_options.wait = -1;
            get_options.tests = g_ptr_array_new_with_free_func(tool_free_test);
            size_t at = 0;
            while (at < printed.size()) {
                size_t end = printed.find('\n', at);
                if (end == std::string::npos)
                    end = printed.size();
                std::string line = printed.substr(at, end - at);
                at = end + 1;
                if (line.empty() || line[0] != '/')
                    continue;  // a line of a value that holds a line break
                std::string found = line.substr(0, line.find('\t'));
                char *get_operands[] = {const_cast<char *>(path.c_str()),
                                        const_cast<char *>(found.c_str())};
                int get_status = 0;
                tool_fuzz::caught_stdout(
                    [&] { return tool_run_get(get_operands, 2, &get_options, &watch); },
                    &get_status);
                if (get_status != EXIT_DONE)
                    fail("a path find printed selects nothing for get");
            }
            g_ptr_array_free(get_options.tests, TRUE);
        }
        break;
    case 1:  // get
        if (status == EXIT_DONE && printed.empty())
            fail("get succeeded and printed nothing");
        break;
    case 2:  // check
        if (elements >= 0 && status != EXIT_DONE)
            fail("check refused a document the library reads");
        break;
    case 3:  // fmt
        if (status == EXIT_DONE && elements >= 0) {
            watch.warnings = 0;
            if (elements_read(printed, options.no_ns, &watch) != elements)
                fail("what fmt printed does not read back with as many elements");
        }
        break;
    }
    g_ptr_array_free(options.tests, TRUE);
    return 0;
}
