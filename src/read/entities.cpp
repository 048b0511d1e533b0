// SPDX-License-Identifier: MIT
// Reporting the entity references that expat skips.
#include "read/entities.h"

#include <glib.h>

#include <cstring>
#include <string_view>

#include "base/messages.h"

namespace tagtree {

namespace {

void warn(const char *kind, std::string_view name, unsigned long line, unsigned long column,
          const char *where) noexcept
{
    log(log_message::skipped_undeclared_entity, kind, static_cast<int>(name.size()), name.data(),
        line, column, where);
}

bool is_predefined(std::string_view name) noexcept
{
    return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
}

// The characters an entity name may hold, as far as telling where a
// reference ends goes (expat has checked the name): ASCII name characters
// and any beyond ASCII.
bool is_name_character(long c) noexcept
{
    return c >= 0x80 || g_ascii_isalnum(static_cast<char>(c)) || c == '_' || c == ':' || c == '-' ||
           c == '.';
}

// The name of the reference after an '&' at p, in UTF-8, if a ';' ends it.
bool reference_name(const document_encoding &encoding, const char *p, const char *end,
                    GString *name) noexcept
{
    g_string_truncate(name, 0);
    while (p < end) {
        long c = encoding.decode(p, end);
        if (c == ';')
            return name->len != 0;
        if (c < 0 || !is_name_character(c))
            return false;
        g_string_append_unichar(name, static_cast<gunichar>(c));
    }
    return false;
}

}  // namespace

void skipped_entity_reporter::report(XML_Parser parser, const XML_Char *name,
                                     bool is_parameter) noexcept
{
    warn(is_parameter ? "%" : "&", name,
         static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
         static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser)), "");
}

// context is expat's: namespace bindings ("prefix=uri") and the names of
// the entities open at the reference, separated by form feeds. Outside
// internal entities only the referenced one is open.
void skipped_entity_reporter::report_external(XML_Parser parser, const XML_Char *context,
                                              const XML_Char *system_id) noexcept
{
    std::string_view name;
    int open = 0;
    for (std::string_view rest = context ? context : ""; !rest.empty();) {
        size_t end = std::min(rest.find('\f'), rest.size());
        std::string_view item(rest.data(), end);
        if (!item.empty() && item.find('=') == std::string_view::npos) {
            name = item;
            open++;
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    const unsigned long line = static_cast<unsigned long>(XML_GetCurrentLineNumber(parser));
    const unsigned long column = static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser));
    if (open == 1)
        log(log_message::skipped_external_entity, static_cast<int>(name.size()), name.data(), line,
            column);
    else
        log(log_message::skipped_external_subset, system_id ? system_id : "", line, column);
}

void skipped_entity_reporter::entity_declared(const XML_Char *name, bool is_parameter) noexcept
{
    if (is_parameter || declared_.find(name))
        return;
    if (!names_)
        names_ = g_string_chunk_new(256);
    declared_.insert(g_string_chunk_insert(names_, name), true);
}

// The start tag as it stands in expat's buffer, in the document's own
// encoding, read character by character as expat reads it. Every reference
// to a general entity that is neither predefined nor declared was skipped:
// an undeclared one that expat does not skip ends the parse before this
// handler runs.
void skipped_entity_reporter::scan_start_tag(XML_Parser parser,
                                             const document_encoding &encoding) const noexcept
{
    int offset = 0;
    int size = 0;
    const char *context = XML_GetInputContext(parser, &offset, &size);
    const int count = XML_GetCurrentByteCount(parser);
    if (!context || count <= 0 || offset + count > size)
        return;
    const char *tag = context + offset;
    const char *end = tag + count;
    // Any '&' character has an '&' byte, in every encoding read here.
    if (!std::memchr(tag, '&', static_cast<size_t>(count)))
        return;
    unsigned long line = static_cast<unsigned long>(XML_GetCurrentLineNumber(parser));
    unsigned long column = static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser));
    GString *name = g_string_new(nullptr);
    // Counts lines and characters as expat does: a line ends at LF, CR or
    // CR LF; every character is one column, a UTF-16 surrogate pair too.
    for (const char *p = tag; p < end;) {
        long c = encoding.decode(p, end);
        if (c == '&' && reference_name(encoding, p, end, name)) {
            std::string_view entity(name->str, name->len);
            if (!is_predefined(entity) && !declared_.find(entity))
                warn("&", entity, line, column, " (in an attribute value)");
        }
        if (c == '\r') {
            const char *q = p;
            if (q < end && encoding.decode(q, end) == '\n')
                p = q;
            ++line;
            column = 0;
        } else if (c == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    g_string_free(name, TRUE);
}

}  // namespace tagtree
