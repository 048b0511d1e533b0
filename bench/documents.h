// SPDX-License-Identifier: MIT
// Benchmark documents: deterministic XML of six shapes at a requested size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// What the searches look for in a document of one shape. Attribute names
// are the ones a namespace-aware parse stores ("uri*local").
struct Shape {
    const char *name;
    const char *tag;         // element name for tagtree_find_tags
    const char *attr_name;   // attribute for tagtree_find_tags_with_attribute
    const char *attr_value;  // its wanted value; null: the attribute is absent
    std::string (*generate)(std::size_t target_bytes);
    // The same names as written, prefix and all, for a peer that does not
    // resolve namespaces; null: as above.
    const char *written_tag = nullptr;
    const char *written_attr_name = nullptr;
};

// wide, deep, text, attrs, ns, mixed.
const std::vector<Shape> &shapes();
const Shape *find_shape(std::string_view name);

// The same bytes on every run for the same shape and size: at least
// target_bytes long, overshooting by at most one record.
std::string generate(const Shape &shape, std::size_t target_bytes);

// What expat sees in a document (plain mode), to check the libraries'
// results and to size the indented output before writing it.
struct DocumentStats {
    bool well_formed = false;
    std::size_t elements = 0;
    std::size_t max_depth = 0;         // of the deepest element; root is 0
    unsigned long long depth_sum = 0;  // over all elements
};
DocumentStats document_stats(const std::string &xml);

}  // namespace bench
