// Reporting the entity references that expat skips.
#include "read/entities.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tagtree {

namespace {

void warn(const char *kind, std::string_view name, unsigned long line, unsigned long column,
          const char *where) noexcept
{
    g_log(nullptr, G_LOG_LEVEL_WARNING,
          "Skipped undeclared entity %s%.*s; at line %lu, column %lu%s", kind,
          static_cast<int>(name.size()), name.data(), line, column, where);
}

bool is_predefined(std::string_view name) noexcept
{
    return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
}

// The bytes an entity name may hold in a start tag as expat delivers it:
// ASCII name characters and any byte of a multi-byte character.
bool is_name_byte(unsigned char c) noexcept
{
    return c >= 0x80 || g_ascii_isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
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
        g_log(nullptr, G_LOG_LEVEL_WARNING,
              "Skipped external entity &%.*s; at line %lu, column %lu",
              static_cast<int>(name.size()), name.data(), line, column);
    else
        g_log(nullptr, G_LOG_LEVEL_WARNING,
              "Skipped external entity \"%s\" at line %lu, column %lu", system_id ? system_id : "",
              line, column);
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
// encoding: ASCII in every one read here but UTF-16, where no '&' byte is
// followed by a name byte and nothing is found. Every reference to a
// general entity that is neither predefined nor declared was skipped: an
// undeclared one that expat does not skip ends the parse before this
// handler runs. Outside UTF-8 a name beyond ASCII cannot be compared with
// the declared ones and is let pass.
void skipped_entity_reporter::scan_start_tag(XML_Parser parser, bool in_utf8) const noexcept
{
    int offset = 0;
    int size = 0;
    const char *context = XML_GetInputContext(parser, &offset, &size);
    const int count = XML_GetCurrentByteCount(parser);
    if (!context || count <= 0 || offset + count > size)
        return;
    const auto *tag = reinterpret_cast<const unsigned char *>(context + offset);
    const unsigned char *end = tag + count;
    const void *amp = std::memchr(tag, '&', static_cast<size_t>(count));
    if (!amp)
        return;
    unsigned long line = static_cast<unsigned long>(XML_GetCurrentLineNumber(parser));
    unsigned long column = static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser));
    // Counts lines and characters as expat does: a line ends at LF, CR or
    // CR LF; a character is a byte that does not continue a UTF-8 sequence
    // (outside UTF-8, any byte).
    for (const unsigned char *p = tag; p < end; ++p) {
        if (*p == '&') {
            const unsigned char *name = p + 1;
            const unsigned char *q = name;
            while (q < end && is_name_byte(*q))
                ++q;
            std::string_view entity(reinterpret_cast<const char *>(name),
                                    static_cast<size_t>(q - name));
            const bool comparable =
                in_utf8 || std::all_of(name, q, [](unsigned char c) { return c < 0x80; });
            if (q < end && *q == ';' && !entity.empty() && comparable && !is_predefined(entity) &&
                !declared_.find(entity))
                warn("&", entity, line, column, " (in an attribute value)");
        }
        if (*p == '\n' || (*p == '\r' && !(p + 1 < end && p[1] == '\n'))) {
            ++line;
            column = 0;
        } else if ((!in_utf8 || (*p & 0xc0) != 0x80) && *p != '\r') {
            ++column;
        }
    }
}

}  // namespace tagtree
