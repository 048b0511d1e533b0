// Benchmark documents: deterministic XML of six shapes at a requested size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// What the searches look for in a document of one shape. Names are the
// ones a namespace-aware parse stores (local names, "uri*local" for a
// namespaced attribute); the peers, which keep names as written, look for
// the same element and attribute by their written names.
struct Shape {
    const char *name;
    const char *tag;           // element name for tagtree_find_tags
    const char *attr_name;     // attribute for tagtree_find_tags_with_attribute
    const char *attr_value;    // its wanted value; null: the attribute is absent
    const char *written_tag;   // tag as the document writes it
    const char *written_attr;  // attr_name as the document writes it
    std::string (*generate)(std::size_t target_bytes);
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
