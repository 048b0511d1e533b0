// SPDX-License-Identifier: MIT
// Document parser: expat's events become a tree of tagtree_node records.
#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/containers.h"
#include "base/messages.h"
#include "base/word_strings.h"
#include "read/encodings.h"
#include "read/entities.h"
#include "read/input_loan.h"
#include "read/kept_parser.h"
#include "read/names.h"
#include "read/namespaces.h"
#include "read/parse_region.h"
#include "read/piece_feed.h"
#include "read/read_private.h"
#include "read/scratch_pool.h"
#include "read/text_collector.h"
#include "tree/record_layout.h"
#include "tree/tree_private.h"

namespace {

// The parser of one reading: the thread's kept one for a small document,
// which is given the text as a copy, else one of its own, which may be
// lent the text itself.
class reading_parser {
public:
    reading_parser(bool namespaces, std::size_t size) noexcept : namespaces_(namespaces)
    {
        if (size <= tagtree::kept_parser_limit)
            kept_ = (parser_ = tagtree::take_kept_parser(namespaces)) != nullptr;
        if (!parser_)
            parser_ = tagtree::create_lending_parser(namespaces);
    }
    ~reading_parser() { release(); }
    reading_parser(const reading_parser &) = delete;
    reading_parser &operator=(const reading_parser &) = delete;

    XML_Parser get() const noexcept { return parser_; }
    bool kept() const noexcept { return kept_; }
    // A lending parser in place of this one.
    void renew() noexcept
    {
        release();
        parser_ = tagtree::create_lending_parser(namespaces_);
    }
    // Whether a kept parser is worth keeping after this reading.
    void keep_after(bool keep) noexcept { keep_ = keep; }

private:
    void release() noexcept
    {
        if (kept_)
            tagtree::give_back_parser(parser_, namespaces_, keep_);
        else if (parser_)
            XML_ParserFree(parser_);
        parser_ = nullptr;
        kept_ = false;
    }

    XML_Parser parser_ = nullptr;
    bool namespaces_;
    bool kept_ = false;
    bool keep_ = true;
};

// Where the text and the prefix bindings of the open elements from depth
// on begin, up to the next mark's depth. The open elements are the path up
// the parent links from parse_state::current, and a mark is made only
// where an element starts after text or bindings, so a chain of elements
// without either needs none.
struct open_mark {
    int32_t depth;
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
          resolver(document, &pool, &namespaces),
          element_names(document, &pool, false, document->document_size(), false),
          attribute_names(document, &pool, true, document->document_size(),
                          how != tagtree::name_reading::expat_namespaces)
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
    // The element whose end tag comes next (null before the root and
    // after it), and the element that ended last: the last child of
    // current where it is one of current's children, so that appending a
    // child stays constant time.
    tagtree_node *current = nullptr;
    tagtree_node *last_ended = nullptr;
    tagtree::growable_array<open_mark> marks;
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

// The mark that holds for current; none made yet: the root's.
open_mark current_mark(const parse_state *state) noexcept
{
    return state->marks.empty() ? open_mark{-1, 0, 0} : state->marks.back();
}

// Where current's text begins.
std::size_t current_text_start(const parse_state *state) noexcept
{
    return state->marks.empty() ? 0 : state->marks.back().text_start;
}

// The same, for node (current, or an element it is in, each taken as the
// ones below it have ended), and dropped where it was node's own.
open_mark leave_mark(parse_state *state, const tagtree_node *node) noexcept
{
    const open_mark mark = current_mark(state);
    if (mark.depth == node->depth)
        state->marks.pop_back();
    return mark;
}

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
    const bool checked = state->arena->memory_checker_watching();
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

// Where a tag's next attribute record is linked to its node's list.
struct attribute_tail {
    GList **next;  // the node's list head, then the last record's next
    GList *last;
};

// An attribute record named name (stored), with a copy of value, linked at
// the end of the node's attributes; checked: the arena's
// memory_checker_watching(), asked once per tag.
inline void add_attribute(parse_state *state, bool checked, attribute_tail *tail, const char *name,
                          const char *value) noexcept
{
    tagtree::attribute_block *block;
    char *value_copy;
    if (checked) {
        const std::size_t value_size = std::strlen(value) + 1;
        const std::size_t name_size = std::strlen(name) + 1;
        block = static_cast<tagtree::attribute_block *>(state->arena->allocate_attribute(
            tagtree::parsed_attribute_size(value_size, name_size)));
        value_copy = tagtree::parsed_attribute_value(block);
        std::memcpy(value_copy, value, value_size);
        name = static_cast<char *>(std::memcpy(value_copy + value_size, name, name_size));
    } else {
        block = static_cast<tagtree::attribute_block *>(
            state->arena->allocate_attribute_with(tagtree::parsed_attribute_size(0, 0), value));
        value_copy = tagtree::parsed_attribute_value(block);
    }
    block->link = {&block->attribute, nullptr, tail->last};
    block->attribute = {const_cast<char *>(name), value_copy};
    *tail->next = &block->link;
    tail->next = &block->link.next;
    tail->last = &block->link;
}

// Appends the attributes from a on as they are named, key being the
// position key of the first, where no memory checker watches; gives the
// first attribute it did not append (the list's end). With
// known_only, it stops at the first attribute that known_places does not
// know as plain, else it takes every name as plain.
template <bool known_only>
[[gnu::always_inline]] inline const XML_Char **
add_attributes_as_named(parse_state *state, attribute_tail *tail, const XML_Char **a,
                        std::size_t key) noexcept
{
    using tagtree::attribute_block;
    const tagtree::name_cache::known_places known = state->attribute_names.known();
    tagtree::document_arena *arena = state->arena;
    // The chunk's free part and the list's end stay in locals while records
    // are laid out, which nothing else reads meanwhile.
    char *next = arena->attribute_room_begin();
    char *end = arena->attribute_room_end();
    GList **link = tail->next;
    GList *last = tail->last;
    for (; *a; a += 2, ++key) {
        const char *name;
        if (known.knows(key, a[0])) [[likely]] {
            name = known.name_at(key);
        } else if (known_only) {
            break;
        } else {
            // A new name may take room in the chunk.
            arena->attribute_room_taken(next);
            const tagtree::cached_name *attribute = state->attribute_names.find(a[0]);
            state->attribute_names.note_plain_at(key, a[0], attribute);
            name = attribute->name;
            next = arena->attribute_room_begin();
            end = arena->attribute_room_end();
        }
        // Where the record goes: at most alignment - 1 bytes past end.
        char *at =
            next + (-reinterpret_cast<std::uintptr_t>(next) & (alignof(attribute_block) - 1));
        auto *block = reinterpret_cast<attribute_block *>(at);
        char *copied = nullptr;
        if constexpr (known_only) {
            if (end - at >= static_cast<std::ptrdiff_t>(sizeof(attribute_block)))
                copied =
                    tagtree::word_strings::copy(tagtree::parsed_attribute_value(block), end, a[1]);
        } else {
            if (end - at >= static_cast<std::ptrdiff_t>(sizeof(attribute_block) +
                                                        tagtree::word_strings::word_size))
                copied = tagtree::word_strings::copy_into_word(
                    tagtree::parsed_attribute_value(block), end, a[1]);
        }
        if (copied) {
            next = copied;
        } else {
            // The chunk is full: the arena takes another.
            arena->attribute_room_taken(next);
            block = static_cast<attribute_block *>(
                arena->allocate_attribute_with(tagtree::parsed_attribute_size(0, 0), a[1]));
            next = arena->attribute_room_begin();
            end = arena->attribute_room_end();
        }
        block->link.data = &block->attribute;
        block->link.prev = last;
        block->attribute = {const_cast<char *>(name), tagtree::parsed_attribute_value(block)};
        *link = &block->link;
        link = &block->link.next;
        last = &block->link;
    }
    *link = nullptr;
    arena->attribute_room_taken(next);
    tail->next = link;
    tail->last = last;
    return a;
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
void stop_to_read_again(parse_state *state) noexcept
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
// bindings is the resolver's mark before the tag.
tagtree_node *start_resolved(parse_state *state, tagtree::cached_name *element,
                             const XML_Char **atts, std::size_t bindings) noexcept
{
    using tagtree::name_form;
    if (element->form == name_form::refused) {
        stop_to_read_again(state);
        return nullptr;
    }
    tagtree_node *node = new_node(state, element);
    const bool checked = state->arena->memory_checker_watching();
    const tagtree::name_cache::known_places known = state->attribute_names.known();
    for (bool declared_first = false; atts[0]; declared_first = true) {
        const std::size_t tag = ++state->tags;
        node->attributes = nullptr;
        attribute_tail tail{&node->attributes, nullptr};
        uint32_t added = 0;
        bool prefixed = false;  // some attribute's name depended on the bindings
        bool declared_late = false;
        std::size_t key = element->first_position;  // of the attribute's position
        for (const XML_Char **a = atts; *a; a += 2, ++key) {
            if (!checked && known.knows(key, a[0])) [[likely]] {
                const XML_Char **rest = add_attributes_as_named<true>(state, &tail, a, key);
                const auto appended = static_cast<std::size_t>(rest - a) / 2;
                added += static_cast<uint32_t>(appended);
                key += appended;
                a = rest;
                if (!*a)
                    break;
            }
            tagtree::cached_name *attribute = known.other_at(key, a[0]);
            if (!attribute) {
                attribute = state->attribute_names.find(a[0]);
                if (attribute->form == name_form::unknown)
                    tagtree::describe_attribute_name(attribute, state->reading, &state->resolver);
                if (attribute->form == name_form::plain)
                    state->attribute_names.note_plain_at(key, a[0], attribute);
                else
                    state->attribute_names.note_other_at(key, a[0], attribute);
            }
            const char *name = attribute->name;
            switch (attribute->form) {
            case name_form::plain:
                break;
            case name_form::declaration:
                if (declared_first)
                    continue;
                if (prefixed) {
                    declared_late = true;  // leaves the loop below the switch
                    break;
                }
                if (!state->resolver.declare(attribute->prefix, a[1], &attribute->declared)) {
                    stop_to_read_again(state);
                    return nullptr;
                }
                continue;
            case name_form::prefixed:
                if (const tagtree::expanded_name *expanded =
                        resolve_attribute(state, attribute, tag)) {
                    name = expanded->name;
                    prefixed = true;
                    break;
                }
                // A declaration later in the tag may bind the prefix.
                if (!declared_first) {
                    declared_late = true;
                    break;
                }
                [[fallthrough]];
            case name_form::refused:
                stop_to_read_again(state);
                return nullptr;
            default:
                break;
            }
            if (declared_late)
                break;
            add_attribute(state, checked, &tail, name, a[1]);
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
                stop_to_read_again(state);
                return nullptr;
            }
        }
    }

    tagtree::prefix_entry *prefix =
        element->prefix ? element->prefix : state->resolver.default_prefix();
    if (element->prefix && !prefix->binding) {
        stop_to_read_again(state);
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
    if (state->amplified || (state->root && !state->current))
        return;
    if (atts[0] && state->doctype) {
        if (!admit_defaults(state, atts))
            return;
        state->skipped_entities.check_start_tag(state->parser, state->encoding);
    }

    tagtree::cached_name *element = state->element_names.find(name);
    if (element->form == tagtree::name_form::unknown)
        tagtree::describe_element_name(element, state->reading, &state->namespaces,
                                       &state->resolver);
    const bool resolving = state->reading == tagtree::name_reading::prefixes;
    const std::size_t bindings = resolving ? state->resolver.mark() : 0;
    tagtree_node *node;
    if (resolving) {
        node = start_resolved(state, element, atts, bindings);
        if (!node)
            return;
    } else {
        node = new_node(state, element);
        if (element->ns)
            node->namespace_uri = const_cast<char *>(element->ns->uri);
        // expat rejects duplicate names, so each attribute is appended as is.
        attribute_tail tail{&node->attributes, nullptr};
        uint32_t added = 0;
        if (!state->arena->memory_checker_watching()) {
            const XML_Char **rest =
                add_attributes_as_named<false>(state, &tail, atts, element->first_position);
            added = static_cast<uint32_t>(static_cast<std::size_t>(rest - atts) / 2);
        } else {
            for (; atts[0]; atts += 2, ++added)
                add_attribute(state, true, &tail, state->attribute_names.find(atts[0])->name,
                              atts[1]);
        }
        tagtree::header_of(node)->parsed_attributes = added;
    }
    if (state->reading != tagtree::name_reading::plain && !node->namespace_uri && state->current &&
        state->current->namespace_uri)
        tagtree::header_of(node)->flags = tagtree::read_without_namespace;

    if (tagtree_node *parent = state->current) {
        // A new node has no subtree: linking is the append, parent and depth.
        tagtree_node *last = state->last_ended;
        GList *tail = last && last->parent == parent ? &tagtree::header_of(last)->link : nullptr;
        tagtree::append_at_tail(&parent->children, &tail, &tagtree::header_of(node)->link);
        node->parent = parent;
        node->depth = parent->depth + 1;
    } else {
        state->root = node;
    }
    const open_mark mark = current_mark(state);
    if (mark.text_start != state->text.size() || mark.bindings != bindings)
        state->marks.push_back({node->depth, state->text.size(), bindings});
    state->current = node;
    state->run_cut = false;
}

void XMLCALL on_end_element(void *data, const XML_Char *) noexcept
{
    auto *state = static_cast<parse_state *>(data);
    // A start tag stopped by a limit or to read again has no node.
    tagtree_node *node = state->current;
    if (!node || state->amplified || state->read_again)
        return;
    const open_mark mark = leave_mark(state, node);
    store_text(state, node, mark.text_start, state->text.size());
    state->text.truncate(mark.text_start);
    if (state->reading == tagtree::name_reading::prefixes)
        state->resolver.leave(mark.bindings);
    state->last_ended = node;
    state->current = node->parent;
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
    if (!state->current || state->amplified || len <= 0)
        return;
    bool continues = continues_token(state, s, len);
    if (state->feed.piece_end)
        continues = continues_cut_run(state) || continues;
    state->text.add(s, static_cast<std::size_t>(len), current_text_start(state), continues);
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

// A document type declaration may default attributes, declarations
// among them, and make expat skip entities: with prefixes resolved here,
// the document is read again through expat's namespace processing.
void XMLCALL on_doctype(void *data, const XML_Char *, const XML_Char *, const XML_Char *,
                        int) noexcept
{
    auto *state = static_cast<parse_state *>(data);
    if (state->reading == tagtree::name_reading::prefixes) {
        stop_to_read_again(state);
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
        stop_to_read_again(static_cast<parse_state *>(data));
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
    return !state->current ? tagtree::piece_feed::phase::after_root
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
    if (state.reading == tagtree::name_reading::prefixes)
        XML_SetProcessingInstructionHandler(p, on_processing_instruction);
}

// Parses text into a tree, reading names as names says. Where prefixes
// resolved here meet what expat's namespace processing must read, or the
// parse fails, nothing is kept or logged and *again is set instead.
tagtree_node *read_document(std::string_view text, tagtree::name_reading names,
                            std::size_t piece_limit, bool *again) noexcept
{
    const bool resolving = names == tagtree::name_reading::prefixes;
    const bool namespaces = names == tagtree::name_reading::expat_namespaces;
    // The loan outlives the parser, which may hold the text as its buffer.
    tagtree::input_loan loan(text);
    tagtree::parse_region region;
    reading_parser parser(namespaces, text.size());
    // A parser that cannot be made: the reading that can go on elsewhere
    // says so, the last one logs it.
    auto no_parser = [&] {
        if (resolving)
            *again = true;
        else
            tagtree::log(tagtree::log_message::cannot_create_parser);
    };
    if (!parser.get()) {
        no_parser();
        return nullptr;
    }
    parse_state state(tagtree::document_arena::create(text.size()), names);
    if (resolving)
        state.resolver.bind_xml_prefix();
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
    } else if (text.empty() || parser.kept()) {
        parsed =
            XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    } else {
        auto outcome = loan.fill(parser.get(), tagtree::expected_buffer_request(text.size()));
        if (outcome == tagtree::input_loan::outcome::refused) {
            // Never seen: an expat that took the text but reads from
            // elsewhere. A parser of its own, fed a copy, reads it.
            parser.renew();
            if (!parser.get()) {
                no_parser();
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
    // A document type declaration leaves expat tables as large as it made
    // them.
    parser.keep_after(!state.doctype && !state.read_again);
    if (!parsed && resolving) {
        *again = true;
        state.arena->destroy();
        return nullptr;
    }
    if (!parsed) {
        const XML_LChar *reason = XML_ErrorString(
            state.amplified ? XML_ERROR_AMPLIFICATION_LIMIT_BREACH : XML_GetErrorCode(p));
        tagtree::log(tagtree::log_message::parse_error,
                     static_cast<unsigned long>(XML_GetCurrentLineNumber(p)),
                     static_cast<unsigned long>(XML_GetCurrentColumnNumber(p)),
                     reason ? reason : "unknown error");
        // Elements left open keep the text read so far, each the part
        // from its start to where the element inside it began.
        std::size_t end = state.text.size();
        for (tagtree_node *node = state.current; node; node = node->parent) {
            const open_mark mark = leave_mark(&state, node);
            store_text(&state, node, mark.text_start, end);
            end = mark.text_start;
        }
    }
    if (state.encoding.unconverted())
        state.arena->note_read_as_utf8();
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
