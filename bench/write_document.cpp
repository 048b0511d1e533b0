// SPDX-License-Identifier: MIT
// Writes one benchmark document to a file, for measuring the tagtree tool
// on it (scripts/bench --tool-memory):
//   tagtree_bench_document SHAPE SIZE_MB FILE
// and prints what the tool is asked about it: "TAG ATTR VALUE".
#include <cstdio>
#include <cstdlib>

#include "documents.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SHAPE SIZE_MB FILE\n", argv[0]);
        return 2;
    }
    const bench::Shape *shape = bench::find_shape(argv[1]);
    std::size_t size_mb = std::strtoul(argv[2], nullptr, 10);
    if (!shape || !size_mb) {
        std::fprintf(stderr, "unknown shape or size\n");
        return 2;
    }
    std::string xml = bench::generate(*shape, size_mb * 1000000);
    std::FILE *out = std::fopen(argv[3], "wb");
    if (!out || std::fwrite(xml.data(), 1, xml.size(), out) != xml.size() || std::fclose(out)) {
        std::perror(argv[3]);
        return 1;
    }
    std::printf("%s %s %s\n", shape->tag, shape->attr_name,
                shape->attr_value ? shape->attr_value : "-");
    return 0;
}
