// SPDX-License-Identifier: MIT
// Benchmark documents: deterministic XML of six shapes at a requested size.
#include "documents.h"

#include <expat.h>

#include <cstdint>
#include <cstdio>

namespace bench {

namespace {

// A fixed-seed generator, so every run builds the same bytes.
struct Random {
    // The whole state of the generator. Each generator function that draws random values starts
    // its own from a different small seed, so the bytes of one shape don't depend on which shapes
    // were built before it.
    std::uint64_t state;

    std::uint32_t next() noexcept
    {
        // A linear congruential step on 64 bits. The unsigned overflow is intended and well
        // defined: it reduces the result modulo 2^64. Changing either constant changes every
        // document that draws random values.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the top 31 bits. The low bits of such a generator repeat after short periods, and
        // below() with 8 or 16 would use just those if they were not shifted out.
        return static_cast<std::uint32_t>(state >> 33);
    }
    // n must not be zero. The result lies in 0 to n - 1.
    std::uint32_t below(std::uint32_t n) noexcept { return next() % n; }
};

const char *const words[] = {
    "alpha", "bravo", "delta", "echo", "golf",  "hotel",  "india", "kilo",
    "lima",  "mike",  "oscar", "papa", "romeo", "sierra", "tango", "victor",
};

// The bound has to match the 16 entries of the word table.
const char *word(Random &rng)
{
    return words[rng.below(16)];
}

void append_number(std::string &out, unsigned long long n)
{
    // Room for the 20 digits of the largest 64-bit value and the terminating null.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%llu", n);
    out += digits;
}

// One root, many children with two attributes and short text.
std::string generate_wide(std::size_t target)
{
    Random rng{1};
    std::string out = "<catalog>\n";
    // The size is tested only between records, so the last one is always completed and the
    // document stays well-formed. A target of 10 or less gives a root without items, as the
    // opening line alone is 10 bytes.
    for (unsigned long long n = 0; out.size() < target; ++n) {
        out += "  <item id=\"";
        append_number(out, n);
        out += "\" kind=\"k";
        // Values k0 to k7, so a search for k3 matches about one item in eight.
        append_number(out, rng.below(8));
        out += "\">";
        // Each draw has a statement of its own. Two draws in one expression could be evaluated in
        // either order, and the bytes would then depend on the compiler.
        out += word(rng);
        out += ' ';
        out += word(rng);
        out += "</item>\n";
    }
    out += "</catalog>\n";
    return out;
}

// One chain of nested elements, as deep as the size allows (about 150,000
// levels per megabyte), with a little text at the bottom.
std::string generate_deep(std::size_t target)
{
    // Three bytes to open a level and four to close it. A target of 1,000,000 gives 142,857
    // levels, or 999,999 bytes, and the leaf and newline add 20. Those 20 also cover the remainder
    // of up to 6 bytes that the division drops. Below 7 there are no levels and the leaf is the
    // root.
    const std::size_t levels = target / 7;  // "<d>" and "</d>"
    std::string out;
    // The 32 spare bytes cover the leaf and the newline, so the string is not reallocated while it
    // grows.
    out.reserve(levels * 7 + 32);
    for (std::size_t i = 0; i < levels; ++i)
        out += "<d>";
    out += "<leaf>bottom</leaf>";
    for (std::size_t i = 0; i < levels; ++i)
        out += "</d>";
    out += '\n';
    return out;
}

// Sections of multi-line text full of entity and character references.
std::string generate_text(std::size_t target)
{
    static const char *const references[] = {
        "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#233;", "&#x263A;", "&#169;",
    };
    Random rng{3};
    std::string out = "<book>\n";
    for (unsigned long long n = 0; out.size() < target; ++n) {
        out += "<section n=\"";
        append_number(out, n);
        out += "\">\n";
        for (int line = 0; line < 24; ++line) {
            out += "    ";
            for (int w = 0; w < 8; ++w) {
                out += word(rng);
                // About one gap in three holds a reference and the others a space. The second draw
                // happens only when the first gives 0, so the odds here also shape everything
                // drawn later.
                out += rng.below(3) == 0 ? references[rng.below(8)] : " ";
            }
            // A ninth word closes the line, so it never ends in a separator.
            out += word(rng);
            out += '\n';
        }
        out += "</section>\n";
    }
    out += "</book>\n";
    return out;
}

// Many empty elements with ten attributes each.
std::string generate_attrs(std::size_t target)
{
    Random rng{4};
    std::string out = "<table>\n";
    for (unsigned long long n = 0; out.size() < target; ++n) {
        out += "  <row";
        for (int a = 0; a < 10; ++a) {
            out += " a";
            // Works for single digits only; more than ten attributes would need append_number().
            out += static_cast<char>('0' + a);
            out += "=\"";
            // a0 holds the row number, odd attributes a word and the other even ones a number. The
            // search for a3="kilo" relies on 3 being odd.
            if (a == 0)
                append_number(out, n);
            else if (a % 2)
                out += word(rng);
            else
                append_number(out, rng.below(100000));
            out += '"';
        }
        out += "/>\n";
    }
    out += "</table>\n";
    return out;
}

// A feed with a default namespace, two prefixed ones, namespaced
// attributes and an inner element that declares a default of its own.
std::string generate_ns(std::size_t target)
{
    static const char *const roles[] = {"editor", "author", "reviewer"};
    Random rng{5};
    std::string out = "<feed xmlns=\"urn:example:feed\" xmlns:m=\"urn:example:meta\""
                      " xmlns:g=\"urn:example:geo\">\n";
    for (unsigned long long n = 0; out.size() < target; ++n) {
        out += "  <entry m:id=\"e";
        append_number(out, n);
        out += "\">\n    <title>";
        out += word(rng);
        out += ' ';
        out += word(rng);
        out += "</title>\n    <m:author m:role=\"";
        out += roles[rng.below(3)];
        out += "\">";
        out += word(rng);
        out += "</m:author>\n    <g:point g:lat=\"";
        append_number(out, rng.below(90));
        out += "\" g:lon=\"";
        append_number(out, rng.below(180));
        // This default namespace covers ext and the value element inside it, but not the kind
        // attribute: attributes without a prefix take no default namespace.
        out += "\"/>\n    <ext xmlns=\"urn:example:ext\" kind=\"";
        out += word(rng);
        out += "\"><value>";
        append_number(out, rng.below(1000));
        out += "</value></ext>\n  </entry>\n";
    }
    out += "</feed>\n";
    return out;
}

// Records like a configuration or feed file: attributes, text, comments,
// CDATA and references.
std::string generate_mixed(std::size_t target)
{
    static const char *const types[] = {"alpha", "beta", "gamma", "delta"};
    Random rng{6};
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config version=\"2\">\n";
    for (unsigned long long n = 0; out.size() < target; ++n) {
        out += "  <record id=\"";
        append_number(out, n);
        out += "\" type=\"";
        out += types[rng.below(4)];
        out += "\" enabled=\"";
        out += rng.below(2) ? "true" : "false";
        out += "\">\n    <!-- record ";
        append_number(out, n);
        out += " -->\n    <name>";
        out += word(rng);
        out += ' ';
        out += word(rng);
        out += "</name>\n    <value unit=\"ms\">";
        append_number(out, rng.below(100000));
        // Inside CDATA the characters < and & stand for themselves, so this text needs no
        // references.
        out += "</value>\n    <script><![CDATA[if (a < b && c > d) { ";
        out += word(rng);
        out += "(); }]]></script>\n    <note>";
        out += word(rng);
        out += " &amp; ";
        out += word(rng);
        out += " &#169; ";
        out += word(rng);
        out += "</note>\n  </record>\n";
    }
    out += "</config>\n";
    return out;
}

// The user data of the expat handlers. depth is the number of elements open now, which is also the
// depth of the next one to start.
struct StatsState {
    DocumentStats stats;
    std::size_t depth = 0;
};

// Records the depth before raising it, so the root counts as 0. For <a><b/></a> this gives 2
// elements, a max_depth of 1 and a depth_sum of 0 + 1 = 1.
void XMLCALL stats_start(void *data, const XML_Char *, const XML_Char **)
{
    auto *state = static_cast<StatsState *>(data);
    ++state->stats.elements;
    state->stats.depth_sum += state->depth;
    if (state->depth > state->stats.max_depth)
        state->stats.max_depth = state->depth;
    ++state->depth;
}

// Expat reports an end for empty elements such as <b/> too, so each start is balanced.
void XMLCALL stats_end(void *data, const XML_Char *)
{
    --static_cast<StatsState *>(data)->depth;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so pointers from
// find_shape() stay valid.
const std::vector<Shape> &shapes()
{
    static const std::vector<Shape> all = {
        {"wide", "item", "kind", "k3", generate_wide},
        {"deep", "d", "id", nullptr, generate_deep},
        {"text", "section", "n", "7", generate_text},
        {"attrs", "row", "a3", "kilo", generate_attrs},
        {"ns", "author", "urn:example:meta*role", "editor", generate_ns, "m:author", "m:role"},
        {"mixed", "record", "type", "beta", generate_mixed},
    };
    return all;
}

// Matches the exact name and returns null for an unknown one, which callers must test before
// generate().
const Shape *find_shape(std::string_view name)
{
    for (const Shape &shape : shapes())
        if (name == shape.name)
            return &shape;
    return nullptr;
}

std::string generate(const Shape &shape, std::size_t target_bytes)
{
    return shape.generate(target_bytes);
}

// For a document that is not well-formed the counts cover what was read before the error, so look
// at well_formed first.
DocumentStats document_stats(const std::string &xml)
{
    StatsState state;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, stats_start, stats_end);
    // The final 1 marks this as the last piece, which makes an element left open an error instead
    // of a wait for more input.
    state.stats.well_formed =
        XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return state.stats;
}

}  // namespace bench
