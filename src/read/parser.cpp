// Document parser: expat's events become a tree of tagtree_node records.
#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "read/encodings.h"
#include "read/entities.h"
#include "read/input_loan.h"
#include "read/piece_feed.h"
#include "read/read_private.h"
#include "read/text_collector.h"
#include "tree/containers.h"
#include "tree/tree_private.h"

namespace {

struct parser_deleter {
    void operator()(XML_Parser parser) const noexcept { XML_ParserFree(parser); }
};
using parser_ptr = std::unique_ptr<XML_ParserStruct, parser_deleter>;

struct g_free_deleter {
    void operator()(char *p) const noexcept { g_free(p); }
};

// An element whose end tag has not been read yet.
struct open_element {
    tagtree_node *node;
    GList *last_child;       // tail of node->children: appending stays O(1)
    std::size_t text_start;  // where the element's text begins in parse_state::text
};

// expat's defaults for its own amplification limit: output may be at most
// 100 times the input once it passes 8 MiB.
constexpr std::uint64_t amplification_factor = 100;
constexpr std::uint64_t amplification_threshold = std::uint64_t{8} << 20;

struct parse_state {
    tagtree_node *root = nullptr;
    XML_Parser parser = nullptr;
    tagtree::document_arena *arena = nullptr;  // holds every record and string read
    std::size_t nodes = 0;
    bool namespaces = false;
    // Each namespace name is stored once per document; most elements use
    // the one used last.
    std::string_view last_namespace;
    tagtree::string_map<char *> namespace_names;
    std::string_view names[256];  // element and attribute names, by a hash
    std::uint64_t document_size = 0;
    // expat does not count attribute defaults copied into every element that
    // takes them, so a small DTD could make gigabytes of attributes.
    std::uint64_t default_bytes = 0;
    bool amplified = false;  // stopped by that limit; handlers do nothing more
    tagtree::growable_array<open_element> open;
    // The text of every open element, outermost first; each element's part
    // is copied out once when it ends, and the buffer is cut back.
    tagtree::text_collector text;
    // The last piece of character data, while it may have been cut by the
    // end of expat's conversion buffer: where it was handed over, its
    // length and where its part of the document ends.
    const XML_Char *chunk_data = nullptr;
    int chunk_len = 0;
    XML_Index chunk_begin = -1;
    XML_Index chunk_end = -1;
    bool in_cdata = false;
    // How the document's bytes make characters.
    tagtree::document_encoding encoding;
    // The pieces of a long document, which goes to expat in several, and
    // whether the last piece of character data ran up to a piece's end, so
    // that the next piece's first one continues it.
    tagtree::piece_feed feed;
    bool run_cut = false;
    tagtree::skipped_entity_reporter skipped_entities;
};

void store_text(parse_state *state, tagtree_node *node, std::size_t start, std::size_t end) noexcept
{
    if (end > start)
        node->text = state->arena->copy_text(state->text.data() + start, end - start);
}

// The stored copy of a name. Names repeat throughout a document and are
// shared through a small cache of the names met last; for the memory
// checkers each record keeps its own copy right after it instead (at
// *own, which is advanced), so a name read after its record is released
// is reported.
const char *store_name(parse_state *state, const char *name, std::size_t len, char **own) noexcept
{
    if (*own) {
        char *copy = *own;
        std::memcpy(copy, name, len);
        copy[len] = '\0';
        *own += len + 1;
        return copy;
    }
    unsigned char first = static_cast<unsigned char>(name[0]);
    unsigned char last = len ? static_cast<unsigned char>(name[len - 1]) : 0;
    auto &slot = state->names[(len * 7 + first * 31 + last * 131) % std::size(state->names)];
    if (slot.size() == len && std::memcmp(slot.data(), name, len) == 0)
        return slot.data();
    slot = std::string_view(state->arena->copy_string(name, len), len);
    return slot.data();
}

// A node record in the arena.
tagtree_node *new_node(parse_state *state, const char *local, std::size_t len) noexcept
{
    bool checked = state->arena->checked();
    auto *block = static_cast<tagtree::node_block *>(
        state->arena->allocate_record(sizeof(tagtree::node_block) + (checked ? len + 1 : 0)));
    char *own = checked ? reinterpret_cast<char *>(block + 1) : nullptr;
    const char *name = store_name(state, local, len, &own);
    block->header.owner = state->arena;
    block->header.flags = 0;
    block->header.parsed_attributes = 0;
    block->header.link = {&block->node, nullptr, nullptr};
    block->node = {nullptr, const_cast<char *>(name), nullptr, nullptr, nullptr, nullptr, 0};
    ++state->nodes;
    return &block->node;
}

// An attribute record with its value right after it.
GList *new_attribute_cell(parse_state *state, const char *name, const char *value) noexcept
{
    bool checked = state->arena->checked();
    std::size_t name_len = std::strlen(name);
    std::size_t value_size = std::strlen(value) + 1;
    auto *block = static_cast<tagtree::attribute_block *>(state->arena->allocate_record(
        sizeof(tagtree::attribute_block) + value_size + (checked ? name_len + 1 : 0)));
    auto *value_copy = reinterpret_cast<char *>(block + 1);
    std::memcpy(value_copy, value, value_size);
    char *own = checked ? value_copy + value_size : nullptr;
    block->link = {&block->attribute, nullptr, nullptr};
    block->attribute = {const_cast<char *>(store_name(state, name, name_len, &own)), value_copy};
    return &block->link;
}

char *namespace_name(parse_state *state, std::string_view uri) noexcept
{
    if (state->last_namespace.data() && uri == state->last_namespace)
        return const_cast<char *>(state->last_namespace.data());
    char *stored;
    if (char **found = state->namespace_names.find(uri)) {
        stored = *found;
    } else {
        stored = state->arena->copy_string(uri.data(), uri.size());
        state->namespace_names.insert(std::string_view(stored, uri.size()), stored);
    }
    state->last_namespace = std::string_view(stored, uri.size());
    return stored;
}

// Counts the defaulted attributes in atts; false (and the parse stopped)
// once they outgrow the document as expat's amplification limit allows.
bool admit_defaults(parse_state *state, const XML_Char **atts) noexcept
{
    int specified = XML_GetSpecifiedAttributeCount(state->parser);
    for (const XML_Char **a = atts + std::max(specified, 0); *a; a += 2)
        state->default_bytes += std::strlen(a[0]) + std::strlen(a[1]);
    if (state->default_bytes <= amplification_threshold ||
        state->default_bytes + state->document_size <= amplification_factor * state->document_size)
        return true;
    state->amplified = true;
    XML_StopParser(state->parser, XML_FALSE);
    return false;
}

void XMLCALL on_start_element(void *data, const XML_Char *name, const XML_Char **atts) noexcept
{
    auto *state = static_cast<parse_state *>(data);
    // After the root has ended expat reports any element as junk; this
    // guard only keeps such a node from being lost.
    if (state->amplified || (state->root && state->open.empty()))
        return;
    if (atts[0] && !admit_defaults(state, atts))
        return;
    if (atts[0])
        state->skipped_entities.check_start_tag(state->parser, state->encoding);

    std::size_t len = std::strlen(name);
    // Namespace names may hold '*' themselves, local names never do.
    auto *star = static_cast<const char *>(memrchr(name, TAGTREE_NAMESPACE_SEPARATOR, len));
    tagtree_node *node;
    if (star) {
        node = new_node(state, star + 1, len - static_cast<std::size_t>(star + 1 - name));
        node->namespace_uri =
            namespace_name(state, std::string_view(name, static_cast<std::size_t>(star - name)));
    } else {
        node = new_node(state, name, len);
        if (state->namespaces && !state->open.empty() && state->open.back().node->namespace_uri)
            tagtree::header_of(node)->flags = tagtree::read_without_namespace;
    }

    // expat rejects duplicate names, so each attribute is appended as is.
    GList *last_attribute = nullptr;
    uint32_t attribute_count = 0;
    for (; atts[0]; atts += 2, ++attribute_count) {
        tagtree::append_at_tail(&node->attributes, &last_attribute,
                                new_attribute_cell(state, atts[0], atts[1]));
    }
    tagtree::header_of(node)->parsed_attributes = attribute_count;

    if (state->open.empty()) {
        state->root = node;
    } else {
        // A new node has no subtree: linking is the append, parent and depth.
        open_element &parent = state->open.back();
        tagtree::append_at_tail(&parent.node->children, &parent.last_child,
                                &tagtree::header_of(node)->link);
        node->parent = parent.node;
        node->depth = parent.node->depth + 1;
    }
    state->open.push_back({node, nullptr, state->text.size()});
    state->run_cut = false;
}

void XMLCALL on_end_element(void *data, const XML_Char *) noexcept
{
    auto *state = static_cast<parse_state *>(data);
    if (state->open.empty() || state->amplified)
        return;
    const open_element &top = state->open.back();
    store_text(state, top.node, top.text_start, state->text.size());
    state->text.truncate(top.text_start);
    state->open.pop_back();
    state->run_cut = false;
}

// A CDATA section starts a piece of its own, even when its text begins
// right where a piece of the input does: the run of text a bound cut
// before it has ended.
void XMLCALL on_cdata_start(void *data) noexcept
{
    auto *state = static_cast<parse_state *>(data);
    state->run_cut = false;
    state->in_cdata = true;
}

void XMLCALL on_cdata_end(void *data) noexcept
{
    static_cast<parse_state *>(data)->in_cdata = false;
}

// expat converts text from another encoding through a buffer of 1024
// bytes, and hands a token over in one call per buffer, each from the
// buffer's start: a call stops short of the buffer's end only by less than
// the next character needs.
constexpr int conversion_buffer_size = 1024;
constexpr int longest_utf8_character = 4;

int utf8_length(unsigned char lead) noexcept
{
    return lead < 0xc0 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
}

// Whether the event being reported begins with an '&' in the document: a
// reference, whose entity's text arrives from the same place each time.
bool event_is_reference(parse_state *state) noexcept
{
    int offset = 0;
    int size = 0;
    const char *context = XML_GetInputContext(state->parser, &offset, &size);
    return context && size - offset >= static_cast<int>(state->encoding.unit()) &&
           state->encoding.ascii_at(context + offset) == '&';
}

// Whether this piece of character data is the rest of the token the last
// one came from: handed over from the same buffer, with a first character
// that did not fit in the last one's, from a place in the document after
// the last one's start and not after its end (which is the end of its part
// in content, of the whole token in a CDATA section), and not at a
// reference. Within a CDATA section a token never holds a ']' past its
// first character, so a piece that starts with one starts a token.
bool continues_token(parse_state *state, const XML_Char *s, int len) noexcept
{
    bool candidate =
        s == state->chunk_data &&
        conversion_buffer_size - state->chunk_len < utf8_length(static_cast<unsigned char>(s[0])) &&
        !(state->in_cdata && s[0] == ']');
    state->chunk_data = nullptr;
    if (!candidate && len <= conversion_buffer_size - longest_utf8_character)
        return false;
    XML_Index begin = XML_GetCurrentByteIndex(state->parser);
    bool continues = candidate && state->chunk_begin < begin && begin <= state->chunk_end &&
                     (state->in_cdata || !event_is_reference(state));
    if (len > conversion_buffer_size - longest_utf8_character) {
        state->chunk_data = s;
        state->chunk_len = len;
        state->chunk_begin = begin;
        state->chunk_end = begin + XML_GetCurrentByteCount(state->parser);
    }
    return continues;
}

// Whether this piece continues a run of character data that the last bound
// between pieces of the input cut, and notes whether it runs up to the
// next bound itself.
bool continues_cut_run(parse_state *state) noexcept
{
    const char *event_begin = nullptr;
    const char *event_end = nullptr;
    int offset = 0;
    int size = 0;
    if (const char *context = XML_GetInputContext(state->parser, &offset, &size)) {
        event_begin = context + offset;
        event_end = event_begin + XML_GetCurrentByteCount(state->parser);
    }
    bool continues = state->run_cut && event_begin == state->feed.piece_begin;
    state->run_cut = event_end && event_end == state->feed.piece_end;
    return continues;
}

// Each stretch of text is stripped and joined to the element's text by a
// line feed.
[[gnu::noinline]] void add_character_data(parse_state *state, const XML_Char *s, int len) noexcept
{
    if (state->open.empty() || state->amplified || len <= 0)
        return;
    bool continues = continues_token(state, s, len);
    if (state->feed.piece_end)
        continues = continues_cut_run(state) || continues;
    state->text.add(s, static_cast<std::size_t>(len), state->open.back().text_start, continues);
}

void XMLCALL on_character_data(void *data, const XML_Char *s, int len) noexcept
{
    auto *state = static_cast<parse_state *>(data);
    // A line end alone, the most frequent piece, changes nothing (unless it
    // may continue a token or a cut run).
    if (len == 1 && tagtree::is_ascii_space(*s) && s != state->chunk_data &&
        !state->feed.piece_end) {
        state->chunk_data = nullptr;
        return;
    }
    add_character_data(state, s, len);
}

void XMLCALL on_skipped_entity(void *data, const XML_Char *name, int is_parameter) noexcept
{
    tagtree::skipped_entity_reporter::report(static_cast<parse_state *>(data)->parser, name,
                                             is_parameter);
}

int XMLCALL on_external_entity(XML_Parser parser, const XML_Char *context, const XML_Char *,
                               const XML_Char *system_id, const XML_Char *) noexcept
{
    tagtree::skipped_entity_reporter::report_external(parser, context, system_id);
    return XML_STATUS_OK;
}

void XMLCALL on_doctype(void *data, const XML_Char *, const XML_Char *, const XML_Char *,
                        int) noexcept
{
    static_cast<parse_state *>(data)->skipped_entities.doctype_started();
}

void XMLCALL on_entity_decl(void *data, const XML_Char *name, int is_parameter, const XML_Char *,
                            int, const XML_Char *, const XML_Char *, const XML_Char *,
                            const XML_Char *) noexcept
{
    static_cast<parse_state *>(data)->skipped_entities.entity_declared(name, is_parameter);
}

// Declarations are not kept: an element records only its own namespace,
// and the writer declares what it needs. The handlers are set, empty, to
// say so; expat would behave the same with none.
void XMLCALL on_namespace_start(void *, const XML_Char *, const XML_Char *) noexcept {}

void XMLCALL on_namespace_end(void *, const XML_Char *) noexcept {}

void XMLCALL on_xml_decl(void *data, const XML_Char *, const XML_Char *encoding, int) noexcept
{
    auto *state = static_cast<parse_state *>(data);
    state->feed.declared = true;
    state->encoding.declare(encoding);
}

tagtree::piece_feed::phase reading(const void *data) noexcept
{
    auto *state = static_cast<const parse_state *>(data);
    if (!state->root)
        return tagtree::piece_feed::phase::prolog;
    return state->open.empty() ? tagtree::piece_feed::phase::after_root
                               : tagtree::piece_feed::phase::root;
}

void set_handlers(XML_Parser p, parse_state &state) noexcept
{
    state.parser = p;
    XML_SetUserData(p, &state);
    XML_SetCharacterDataHandler(p, on_character_data);
    XML_SetElementHandler(p, on_start_element, on_end_element);
    XML_SetNamespaceDeclHandler(p, on_namespace_start, on_namespace_end);
    // Names without their prefix (expat's default, stated so that it stays).
    XML_SetReturnNSTriplet(p, 0);
    XML_SetXmlDeclHandler(p, on_xml_decl);
    XML_SetUnknownEncodingHandler(p, tagtree::describe_encoding, &state.encoding);
    XML_SetSkippedEntityHandler(p, on_skipped_entity);
    XML_SetExternalEntityRefHandler(p, on_external_entity);
    XML_SetStartDoctypeDeclHandler(p, on_doctype);
    XML_SetEntityDeclHandler(p, on_entity_decl);
    XML_SetCdataSectionHandler(p, on_cdata_start, on_cdata_end);
}

}  // namespace

namespace tagtree {

tagtree_node *parse_text(std::string_view text, bool namespaces, std::size_t piece_limit) noexcept
{
    // The loan outlives the parser, which may hold the text as its buffer.
    tagtree::input_loan loan(text);
    parser_ptr parser(tagtree::create_lending_parser(namespaces));
    if (!parser) {
        g_log(nullptr, G_LOG_LEVEL_WARNING, "Cannot create the XML parser");
        return nullptr;
    }
    parse_state state;
    state.namespaces = namespaces;
    state.arena = tagtree::document_arena::create(text.size());
    state.document_size = text.size();
    state.encoding.start(text);
    set_handlers(parser.get(), state);

    piece_limit = std::clamp<std::size_t>(piece_limit, 1, INT_MAX);
    bool parsed;
    if (text.size() > piece_limit) {
        state.feed.encoding = &state.encoding;
        state.feed.reading = reading;
        state.feed.parse = &state;
        parsed = tagtree::feed_in_pieces(parser.get(), text, piece_limit, state.feed);
    } else if (text.empty()) {
        parsed = XML_Parse(parser.get(), text.data(), 0, 1) == XML_STATUS_OK;
    } else {
        auto outcome = loan.fill(parser.get(), tagtree::expected_buffer_request(text.size()));
        if (outcome == tagtree::input_loan::outcome::refused) {
            // Never seen: an expat that took the text but reads from
            // elsewhere. A parser of its own, fed a copy, reads it.
            parser.reset(tagtree::create_lending_parser(namespaces));
            if (!parser) {
                g_log(nullptr, G_LOG_LEVEL_WARNING, "Cannot create the XML parser");
                state.arena->destroy();
                return nullptr;
            }
            set_handlers(parser.get(), state);
            outcome = loan.fill(parser.get(), 0);
        }
        parsed = outcome != tagtree::input_loan::outcome::failed &&
                 XML_ParseBuffer(parser.get(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    }
    XML_Parser p = parser.get();
    if (!parsed) {
        const XML_LChar *reason = XML_ErrorString(
            state.amplified ? XML_ERROR_AMPLIFICATION_LIMIT_BREACH : XML_GetErrorCode(p));
        g_log(nullptr, G_LOG_LEVEL_WARNING, "Parse error at line %lu, column %lu: %s",
              static_cast<unsigned long>(XML_GetCurrentLineNumber(p)),
              static_cast<unsigned long>(XML_GetCurrentColumnNumber(p)),
              reason ? reason : "unknown error");
        // Elements left open keep the text read so far.
        for (std::size_t i = 0; i < state.open.size(); ++i) {
            std::size_t end =
                i + 1 < state.open.size() ? state.open[i + 1].text_start : state.text.size();
            store_text(&state, state.open[i].node, state.open[i].text_start, end);
        }
    }
    if (state.root)
        state.arena->hand_over(state.root, state.nodes);
    else
        state.arena->destroy();
    return state.root;
}

tagtree_node *parse_buffer(char *buffer, std::size_t size, bool namespaces) noexcept
{
    if (!buffer)
        return nullptr;
    std::unique_ptr<char, g_free_deleter> owned(buffer);
    // UTF-16 holds NUL bytes in every ASCII character.
    const std::string_view whole(buffer, size);
    return parse_text(utf16_start(whole) != utf16_order::no ? whole : std::string_view(buffer),
                      namespaces);
}

}  // namespace tagtree

extern "C" {

tagtree_node *tagtree_parse_string(const char *xml) noexcept
{
    return xml ? tagtree::parse_text(xml, true) : nullptr;
}

tagtree_node *tagtree_parse_string_no_ns(const char *xml) noexcept
{
    return xml ? tagtree::parse_text(xml, false) : nullptr;
}

}  // extern "C"
