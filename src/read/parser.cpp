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
#include "read/names.h"
#include "read/namespaces.h"
#include "read/read_private.h"
#include "read/scratch_pool.h"
#include "tree/containers.h"
#include "tree/record_layout.h"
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
    std::size_t bindings;    // the prefix bindings made before its start tag
};

// expat's defaults for its own amplification limit: output may be at most
// 100 times the input once it passes 8 MiB.
constexpr std::uint64_t amplification_factor = 100;
constexpr std::uint64_t amplification_threshold = std::uint64_t{8} << 20;

struct parse_state {
    parse_state(tagtree::document_arena *document, tagtree::name_reading how) noexcept
        : arena(document), reading(how), namespaces(document, &pool),
          resolver(document, &pool, &namespaces), element_names(document, &pool, false),
          attribute_names(document, &pool, true)
    {
    }

    tagtree_node *root = nullptr;
    XML_Parser parser = nullptr;
    tagtree::document_arena *arena;  // holds every record and string read
    std::size_t nodes = 0;
    tagtree::name_reading reading;
    // Prefixes resolved here met what only expat's namespace processing
    // reads as it should (a document type declaration, a refused name):
    // the parse stops, and the document is read again that way.
    bool read_again = false;
    tagtree::scratch_pool pool;  // what the tables below keep
    tagtree::namespace_table namespaces;
    tagtree::prefix_resolver resolver;
    tagtree::name_cache element_names;
    tagtree::name_cache attribute_names;
    std::size_t tags = 0;  // start tags read, to tell clashing attribute names
    bool doctype = false;  // attribute defaults can only come after one
    std::uint64_t document_size = 0;
    // expat does not count attribute defaults copied into every element that
    // takes them, so a small DTD could make gigabytes of attributes.
    std::uint64_t default_bytes = 0;
    bool amplified = false;  // stopped by that limit; handlers do nothing more
    tagtree::growable_array<open_element> open;
    // The text of every open element, outermost first; each element's part
    // is copied out once when it ends, and the buffer is cut back.
    tagtree::byte_buffer text;
    // Set only while a long document goes to expat in several pieces: the
    // bounds of the piece in expat's buffer, and the state of a run of
    // character data that the previous bound cut, so that it is joined back
    // as the single piece one call would have delivered.
    const char *piece_begin = nullptr;
    const char *piece_end = nullptr;
    bool run_cut = false;
    // What the XML declaration said, once expat has read it: whether the
    // document is in UTF-8, which expat reads without converting it.
    bool declared = false;
    bool declared_utf8 = false;
    bool run_has_text = false;
    tagtree::byte_buffer run_space;  // whitespace stripped from the end of the cut run
    tagtree::skipped_entity_reporter skipped_entities;
};

void store_text(parse_state *state, tagtree_node *node, std::size_t start, std::size_t end) noexcept
{
    if (end > start)
        node->text = state->arena->copy_text(state->text.data() + start, end - start);
}

// A node record in the arena, named by the local part of element. For
// the memory checkers the record keeps its own copy of the name.
tagtree_node *new_node(parse_state *state, const tagtree::cached_name *element) noexcept
{
    const char *name = element->name + element->local;
    const std::size_t len = element->len - element->local;
    const bool checked = state->arena->checked();
    auto *block = static_cast<tagtree::node_block *>(
        state->arena->allocate_record(tagtree::parsed_node_size(checked ? len + 1 : 0)));
    if (checked)
        name =
            static_cast<char *>(std::memcpy(tagtree::parsed_node_own_name(block), name, len + 1));
    block->header.owner = state->arena;
    block->header.flags = 0;
    block->header.parsed_attributes = 0;
    block->header.link = {&block->node, nullptr, nullptr};
    block->node = {nullptr, const_cast<char *>(name), nullptr, nullptr, nullptr, nullptr, 0};
    ++state->nodes;
    return &block->node;
}

// An attribute record named name (name_len bytes, stored), with a copy of
// value, linked at the end of node's attributes.
inline void add_attribute(parse_state *state, tagtree_node *node, GList **last, const char *name,
                          std::size_t name_len, const char *value) noexcept
{
    tagtree::attribute_block *block;
    char *value_copy;
    if (state->arena->checked()) {
        const std::size_t value_size = std::strlen(value) + 1;
        block = static_cast<tagtree::attribute_block *>(state->arena->allocate_attribute(
            tagtree::parsed_attribute_size(value_size, name_len + 1)));
        value_copy = tagtree::parsed_attribute_value(block);
        std::memcpy(value_copy, value, value_size);
        name = static_cast<char *>(std::memcpy(value_copy + value_size, name, name_len + 1));
    } else {
        std::size_t value_size;
        block = static_cast<tagtree::attribute_block *>(state->arena->allocate_attribute_with(
            tagtree::parsed_attribute_size(0, 0), value, &value_size));
        value_copy = tagtree::parsed_attribute_value(block);
    }
    block->link = {&block->attribute, nullptr, nullptr};
    block->attribute = {const_cast<char *>(name), value_copy};
    tagtree::append_at_tail(&node->attributes, last, &block->link);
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

// Stops the parse, to read the document again through expat's namespace
// processing.
void read_again(parse_state *state) noexcept
{
    state->read_again = true;
    XML_StopParser(state->parser, XML_FALSE);
}

// The name of a prefixed attribute of the start tag numbered tag, in the
// namespace its prefix is bound to; null where expat's namespace
// processing would refuse it: unbound, or already in the tag under another
// prefix of the same namespace (or refused by the table).
const tagtree::expanded_name *resolve_attribute(parse_state *state, tagtree::cached_name *attribute,
                                                std::size_t tag) noexcept
{
    const tagtree::namespace_entry *ns = attribute->prefix->binding;
    if (!ns)
        return nullptr;
    if (ns != attribute->last_ns) {
        attribute->expanded = state->resolver.expand(ns, attribute->name + attribute->local,
                                                     attribute->len - attribute->local);
        attribute->last_ns = attribute->expanded ? ns : nullptr;
    }
    tagtree::expanded_name *expanded = attribute->expanded;
    if (!expanded || expanded->tag == tag)
        return nullptr;
    expanded->tag = tag;
    return expanded;
}

// The node of a start tag read with prefixes resolved here, with its
// attributes, as expat's namespace processing would give it; null (and the
// parse stopped) where that processing would refuse the tag or is needed.
// A tag's declarations hold for all its names: its attributes are read in
// one pass, which is made again with the declarations first in the rare
// tag where one follows a prefixed attribute or a prefixed attribute fails.
tagtree_node *start_resolved(parse_state *state, tagtree::cached_name *element,
                             const XML_Char **atts) noexcept
{
    using tagtree::name_form;
    if (element->form == name_form::refused) {
        read_again(state);
        return nullptr;
    }
    tagtree_node *node = new_node(state, element);
    const std::size_t bindings = state->resolver.mark();
    for (bool declared_first = false; atts[0]; declared_first = true) {
        const std::size_t tag = ++state->tags;
        node->attributes = nullptr;
        GList *last = nullptr;
        uint32_t added = 0;
        bool prefixed = false;  // some attribute's name depended on the bindings
        bool declared_late = false;
        for (const XML_Char **a = atts; *a && !declared_late; a += 2) {
            tagtree::cached_name *attribute = state->attribute_names.find(a[0]);
            if (attribute->form == name_form::unknown)
                tagtree::describe_attribute_name(attribute, state->reading, &state->resolver);
            const char *name = attribute->name;
            std::size_t len = attribute->len;
            switch (attribute->form) {
            case name_form::declaration:
                if (declared_first)
                    continue;
                if (prefixed) {
                    declared_late = true;
                    continue;
                }
                if (!state->resolver.declare(attribute->prefix, a[1], &attribute->declared)) {
                    read_again(state);
                    return nullptr;
                }
                continue;
            case name_form::prefixed:
                if (const tagtree::expanded_name *expanded =
                        resolve_attribute(state, attribute, tag)) {
                    name = expanded->name;
                    len = expanded->name_len;
                    prefixed = true;
                    break;
                }
                // A declaration later in the tag may bind the prefix.
                if (!declared_first) {
                    declared_late = true;
                    continue;
                }
                [[fallthrough]];
            case name_form::refused:
                read_again(state);
                return nullptr;
            default:
                break;
            }
            add_attribute(state, node, &last, name, len, a[1]);
            ++added;
        }
        tagtree::header_of(node)->parsed_attributes = added;
        if (!declared_late)
            break;
        // Undo the declarations made so far, then make them all first.
        state->resolver.leave(bindings);
        for (const XML_Char **a = atts; *a; a += 2) {
            tagtree::cached_name *attribute = state->attribute_names.find(a[0]);
            if (attribute->form == name_form::unknown)
                tagtree::describe_attribute_name(attribute, state->reading, &state->resolver);
            if (attribute->form == name_form::declaration &&
                !state->resolver.declare(attribute->prefix, a[1], &attribute->declared)) {
                read_again(state);
                return nullptr;
            }
        }
    }

    tagtree::prefix_entry *prefix =
        element->prefix ? element->prefix : state->resolver.default_prefix();
    if (element->prefix && !prefix->binding) {
        read_again(state);
        return nullptr;
    }
    if (prefix->binding)
        node->namespace_uri = const_cast<char *>(prefix->binding->uri);
    return node;
}

void XMLCALL on_start_element(void *data, const XML_Char *name, const XML_Char **atts) noexcept
{
    auto *state = static_cast<parse_state *>(data);
    // After the root has ended expat reports any element as junk; this
    // guard only keeps such a node from being lost.
    if (state->amplified || (state->root && state->open.empty()))
        return;
    if (atts[0] && state->doctype) {
        if (!admit_defaults(state, atts))
            return;
        state->skipped_entities.check_start_tag(state->parser,
                                                !state->declared || state->declared_utf8);
    }

    tagtree::cached_name *element = state->element_names.find(name);
    if (element->form == tagtree::name_form::unknown)
        tagtree::describe_element_name(element, state->reading, &state->namespaces,
                                       &state->resolver);
    const bool resolving = state->reading == tagtree::name_reading::prefixes;
    const std::size_t bindings = resolving ? state->resolver.mark() : 0;
    tagtree_node *node;
    if (resolving) {
        node = start_resolved(state, element, atts);
        if (!node)
            return;
    } else {
        node = new_node(state, element);
        if (element->ns)
            node->namespace_uri = const_cast<char *>(element->ns->uri);
        // expat rejects duplicate names, so each attribute is appended as is.
        GList *last = nullptr;
        uint32_t added = 0;
        for (; atts[0]; atts += 2, ++added) {
            const tagtree::cached_name *attribute = state->attribute_names.find(atts[0]);
            add_attribute(state, node, &last, attribute->name, attribute->len, atts[1]);
        }
        tagtree::header_of(node)->parsed_attributes = added;
    }
    if (state->reading != tagtree::name_reading::plain && !node->namespace_uri &&
        !state->open.empty() && state->open.back().node->namespace_uri)
        tagtree::header_of(node)->flags = tagtree::read_without_namespace;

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
    state->open.push_back({node, nullptr, state->text.size(), bindings});
    state->run_cut = false;
}

void XMLCALL on_end_element(void *data, const XML_Char *) noexcept
{
    auto *state = static_cast<parse_state *>(data);
    // A start tag stopped by a limit or to read again has no node.
    if (state->open.empty() || state->amplified || state->read_again)
        return;
    const open_element &top = state->open.back();
    store_text(state, top.node, top.text_start, state->text.size());
    state->text.truncate(top.text_start);
    if (state->reading == tagtree::name_reading::prefixes)
        state->resolver.leave(top.bindings);
    state->open.pop_back();
    state->run_cut = false;
}

// A CDATA section starts a piece of its own, even when its text begins
// right where a piece of the input does: the run of text a bound cut
// before it has ended.
void XMLCALL on_cdata_start(void *data) noexcept
{
    static_cast<parse_state *>(data)->run_cut = false;
}

// Each piece is stripped on its own and joined to the element's text by a
// line feed.
void XMLCALL on_character_data(void *data, const XML_Char *s, int len) noexcept
{
    auto *state = static_cast<parse_state *>(data);
    if (state->open.empty() || state->amplified || len <= 0)
        return;
    const char *begin = s;
    const char *end = s + len;
    // Where the piece stands in expat's buffer; text that expat converted
    // from another encoding is handed over from elsewhere.
    const char *event_begin = nullptr;
    const char *event_end = nullptr;
    if (state->piece_end) {
        int offset = 0;
        int size = 0;
        if (const char *context = XML_GetInputContext(state->parser, &offset, &size)) {
            event_begin = context + offset;
            event_end = event_begin + XML_GetCurrentByteCount(state->parser);
        }
    }
    bool continues = state->run_cut && state->run_has_text && event_begin == state->piece_begin;
    state->run_cut = false;
    if (!continues)
        while (begin < end && g_ascii_isspace(*begin))
            ++begin;
    const char *last = end;
    while (last > begin && g_ascii_isspace(last[-1]))
        --last;
    bool cut = event_end && event_end == state->piece_end;

    if (continues) {
        if (last > begin) {
            state->text.append(state->run_space.begin(), state->run_space.end());
            state->text.append(begin, last);
            state->run_space.clear();
        }
        if (cut) {
            state->run_cut = true;
            state->run_space.append(last, end);
        }
        return;
    }
    if (last > begin) {
        if (state->text.size() > state->open.back().text_start)
            state->text.push_back('\n');
        state->text.append(begin, last);
    }
    if (cut) {
        state->run_cut = true;
        state->run_has_text = last > begin;
        state->run_space.assign(last, end);
    }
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

// A document type declaration may default attributes, declarations
// among them, and make expat skip entities: with prefixes resolved here,
// the document is read again through expat's namespace processing.
void XMLCALL on_doctype(void *data, const XML_Char *, const XML_Char *, const XML_Char *,
                        int) noexcept
{
    auto *state = static_cast<parse_state *>(data);
    if (state->reading == tagtree::name_reading::prefixes) {
        read_again(state);
        return;
    }
    state->doctype = true;
    state->skipped_entities.doctype_started();
}

// expat's namespace processing refuses a colon in a processing
// instruction's target.
void XMLCALL on_processing_instruction(void *data, const XML_Char *target,
                                       const XML_Char *) noexcept
{
    if (std::strchr(target, ':'))
        read_again(static_cast<parse_state *>(data));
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

bool is_ascii_alnum_pair(const char *p) noexcept
{
    return g_ascii_isalnum(p[-1]) && g_ascii_isalnum(p[0]);
}

void XMLCALL on_xml_decl(void *data, const XML_Char *, const XML_Char *encoding, int) noexcept
{
    auto *state = static_cast<parse_state *>(data);
    state->declared = true;
    state->declared_utf8 = !encoding || g_ascii_strcasecmp(encoding, "UTF-8") == 0;
}

// Where the piece starting at pos should end, at most limit bytes on:
// just before a '<', or else (in a document read unconverted) between two
// ASCII letters or digits, where expat neither holds back a partial
// character or line end nor ends a run of character data. Without such a
// place in reach, the piece grows to the next one.
std::size_t piece_bound(std::string_view text, std::size_t pos, std::size_t limit,
                        bool unconverted) noexcept
{
    const char *base = text.data();
    // Not after a ']': expat holds a final ']' back (it may start "]]>") and
    // delivers it later as a piece of its own.
    auto *lt = static_cast<const char *>(memrchr(base + pos + 1, '<', limit));
    while (lt && lt[-1] == ']')
        lt = static_cast<const char *>(
            memrchr(base + pos + 1, '<', static_cast<std::size_t>(lt - (base + pos + 1))));
    if (lt)
        return static_cast<std::size_t>(lt - base);
    if (unconverted)
        for (std::size_t i = pos + limit; i > pos; --i)
            if (is_ascii_alnum_pair(base + i))
                return i;
    for (std::size_t i = pos + limit + 1; i < text.size(); ++i)
        if ((base[i] == '<' && base[i - 1] != ']') ||
            (unconverted && is_ascii_alnum_pair(base + i)))
            return i;
    return text.size();
}

// The same for a UTF-16 document: just before a '<' character that does
// not follow a ']' one, at an even offset. Nor after a high surrogate:
// expat takes the unit after one as the rest of its character without
// looking, so there a '<' may be half of a character.
std::size_t utf16_piece_bound(std::string_view text, std::size_t pos, std::size_t limit,
                              bool big_endian) noexcept
{
    auto is_char = [&](std::size_t i, char c) {
        return big_endian ? text[i] == 0 && text[i + 1] == c : text[i] == c && text[i + 1] == 0;
    };
    auto is_high_surrogate = [&](std::size_t i) {
        return (static_cast<unsigned char>(text[big_endian ? i : i + 1]) & 0xfc) == 0xd8;
    };
    auto fits = [&](std::size_t i) {
        return i % 2 == 0 && i >= 2 && i + 1 < text.size() && is_char(i, '<') &&
               !is_char(i - 2, ']') && !is_high_surrogate(i - 2);
    };
    for (std::size_t i = pos + limit; i > pos; --i)
        if (fits(i))
            return i;
    for (std::size_t i = pos + limit + 1; i < text.size(); ++i)
        if (fits(i))
            return i;
    return text.size();
}

bool parse_in_pieces(XML_Parser parser, parse_state &state, std::string_view text,
                     std::size_t limit) noexcept
{
    // Until expat has settled the encoding, pieces end only before a '<':
    // expat converts a document in another encoding in chunks counted from
    // the start of each token, so there a piece may only end where a token
    // does. A declaration names the encoding; a root begun without one
    // means UTF-8 (on_xml_decl notes the declaration).
    const tagtree::utf16_order utf16 = tagtree::utf16_start(text);
    XML_SetCdataSectionHandler(parser, on_cdata_start, nullptr);
    std::size_t pos = 0;
    for (;;) {
        bool unconverted = state.declared ? state.declared_utf8 : state.root != nullptr;
        // Once the root has ended, the rest goes in one piece where it can:
        // expat reports junk there at the end of its first whole token, so
        // a cut inside the junk would move the error.
        bool root_ended = state.root && state.open.empty() && text.size() - pos <= INT_MAX;
        std::size_t end =
            text.size() - pos <= limit || root_ended ? text.size()
            : utf16 != tagtree::utf16_order::no
                ? utf16_piece_bound(text, pos, limit, utf16 == tagtree::utf16_order::big_endian)
                : piece_bound(text, pos, limit, unconverted);
        bool final = end == text.size();
        std::size_t n = end - pos;
        // A piece beyond int makes expat fail as out of memory, as it does
        // for any piece too large for its buffer.
        int len = n > INT_MAX ? -1 : static_cast<int>(n);
        auto *buffer = static_cast<char *>(XML_GetBuffer(parser, len));
        if (!buffer)
            return false;
        std::memcpy(buffer, text.data() + pos, n);
        state.piece_begin = buffer;
        state.piece_end = buffer + n;
        if (XML_ParseBuffer(parser, len, final) != XML_STATUS_OK)
            return false;
        if (final)
            return true;
        pos = end;
    }
}

// Parses text into a tree, reading names as reading says. Where prefixes
// resolved here meet what expat's namespace processing must read, or the
// parse fails, nothing is kept or logged and *again is set instead.
tagtree_node *read_document(std::string_view text, tagtree::name_reading reading,
                            std::size_t piece_limit, bool *again) noexcept
{
    const bool resolving = reading == tagtree::name_reading::prefixes;
    parser_ptr parser(reading == tagtree::name_reading::expat_namespaces
                          ? XML_ParserCreateNS(nullptr, '*')
                          : XML_ParserCreate(nullptr));
    if (!parser) {
        if (resolving)
            *again = true;
        else
            g_log(nullptr, G_LOG_LEVEL_WARNING, "Cannot create the XML parser");
        return nullptr;
    }
    parse_state state(tagtree::document_arena::create(text.size()), reading);
    XML_Parser p = parser.get();
    state.parser = p;
    state.document_size = text.size();
    XML_SetUserData(p, &state);
    XML_SetCharacterDataHandler(p, on_character_data);
    XML_SetElementHandler(p, on_start_element, on_end_element);
    XML_SetNamespaceDeclHandler(p, on_namespace_start, on_namespace_end);
    // Names without their prefix (expat's default, stated so that it stays).
    XML_SetReturnNSTriplet(p, 0);
    XML_SetXmlDeclHandler(p, on_xml_decl);
    XML_SetUnknownEncodingHandler(p, tagtree::describe_encoding, nullptr);
    XML_SetSkippedEntityHandler(p, on_skipped_entity);
    XML_SetExternalEntityRefHandler(p, on_external_entity);
    XML_SetStartDoctypeDeclHandler(p, on_doctype);
    XML_SetEntityDeclHandler(p, on_entity_decl);
    if (resolving) {
        XML_SetProcessingInstructionHandler(p, on_processing_instruction);
        state.resolver.bind_xml_prefix();
    }

    bool parsed = text.size() <= piece_limit
                      ? XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK
                      : parse_in_pieces(p, state, text, piece_limit);
    if (!parsed && resolving) {
        *again = true;
        state.arena->destroy();
        return nullptr;
    }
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

}  // namespace

namespace tagtree {

tagtree_node *parse_text(std::string_view text, bool namespaces, std::size_t piece_limit,
                         prefix_resolution resolution) noexcept
{
    piece_limit = std::clamp<std::size_t>(piece_limit, 1, INT_MAX);
    // Prefixes resolved on a plain parse cost less than expat's own
    // processing; what that reading leaves to expat is read again.
    if (namespaces && resolution != prefix_resolution::expat) {
        bool again = false;
        tagtree_node *root = read_document(text, name_reading::prefixes, piece_limit, &again);
        if (!again || resolution == prefix_resolution::library_only)
            return root;
    }
    return read_document(text, namespaces ? name_reading::expat_namespaces : name_reading::plain,
                         piece_limit, nullptr);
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
