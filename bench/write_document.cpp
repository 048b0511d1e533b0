// SPDX-License-Identifier: MIT
// Writes one benchmark document to a file, for measuring the tagtree tool
// on it (scripts/bench --tool-memory):
//   tagtree_bench_document SHAPE SIZE FILE
// SIZE is in MB, or in bytes where it ends in B ("200B"). It prints what the tool is asked about
// it: "TAG ATTR VALUE".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "documents.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SHAPE SIZE FILE\n", argv[0]);
        return 2;
    }
    const bench::Shape *shape = bench::find_shape(argv[1]);
    char *unit = nullptr;
    std::size_t size = std::strtoul(argv[2], &unit, 10);
    if (std::strcmp(unit, "B") != 0)
        size = *unit ? 0 : size * 1000000;
    if (!shape || !size) {
        std::fprintf(stderr, "unknown shape or size\n");
        return 2;
    }
    std::string xml = bench::generate(*shape, size);
    std::FILE *out = std::fopen(argv[3], "wb");
    if (!out || std::fwrite(xml.data(), 1, xml.size(), out) != xml.size() || std::fclose(out)) {
        std::perror(argv[3]);
        return 1;
    }
    std::printf("%s %s %s\n", shape->tag, shape->attr_name,
                shape->attr_value ? shape->attr_value : "-");
    return 0;
}
