// SPDX-License-Identifier: MIT
// Every text the library logs, with its level, and every reason the writer
// gives for a tree it cannot write: one switch per list, as expat's
// XML_ErrorString does, so that an entry added without its text is a
// compiler warning. include/tagtree.h documents each (a test checks it).
#pragma once

#include <glib.h>

#include "base/xml_facts.h"

namespace tagtree {

enum class log_message {
    parse_error,                // line, column, expat's text
    cannot_create_parser,       //
    skipped_undeclared_entity,  // "&" or "%", name length, name, line, column, where
    skipped_external_entity,    // name length, name, line, column
    skipped_external_subset,    // system identifier, line, column
    readfile_open,              // reader's name, path
    readfile_stat,              // reader's name, path
    readfile_not_a_file,        // reader's name, path
    readfile_memory,            // reader's name, size
    cannot_write_xml,           // reason (write_reason's text, described)
    save_illegal_parameter,     //
    save_failed,                // path, reason
    save_warning,               // path, what the durable writer says
    add_child_cycle,            //
    count                       // not a message
};

constexpr const char *message_format(log_message message) noexcept
{
    switch (message) {
    case log_message::parse_error:
        return "Parse error at line %lu, column %lu: %s";
    case log_message::cannot_create_parser:
        return "Cannot create the XML parser";
    case log_message::skipped_undeclared_entity:
        return TAGTREE_SKIP_WARNING_PREFIX "undeclared entity %s%.*s; at line %lu, column %lu%s";
    case log_message::skipped_external_entity:
        return TAGTREE_SKIP_WARNING_PREFIX "external entity &%.*s; at line %lu, column %lu";
    case log_message::skipped_external_subset:
        return TAGTREE_SKIP_WARNING_PREFIX "external entity \"%s\" at line %lu, column %lu";
    // The file reader's messages end with a line feed, part of the text
    // that callers' log filters match.
    case log_message::readfile_open:
        return "%s: Error opening file '%s'\n";
    case log_message::readfile_stat:
        return "%s: Error failed to stat '%s'\n";
    case log_message::readfile_not_a_file:
        return "%s: Error is not a file '%s'\n";
    case log_message::readfile_memory:
        return "%s: Error memory failure '%" G_GINT64_FORMAT "'\n";
    case log_message::cannot_write_xml:
        return "Cannot write XML: %s";
    case log_message::save_illegal_parameter:
        return "tag_tree_save_file: Illegal parameter";
    case log_message::save_failed:
        return "Failed to save file %s: %s";
    case log_message::save_warning:
        return "Saved file %s with a warning: %s";
    case log_message::add_child_cycle:
        return "tagtree_add_child: refusing to add a node beneath itself or its own descendant";
    case log_message::count:
        break;
    }
    return nullptr;
}

// Files that cannot be read are a debug matter (a caller may just be
// probing for one); everything else is a warning, which never ends the
// process as GLib's error level would.
constexpr GLogLevelFlags message_level(log_message message) noexcept
{
    switch (message) {
    case log_message::readfile_open:
    case log_message::readfile_stat:
    case log_message::readfile_not_a_file:
    case log_message::readfile_memory:
        return G_LOG_LEVEL_DEBUG;
    case log_message::parse_error:
    case log_message::cannot_create_parser:
    case log_message::skipped_undeclared_entity:
    case log_message::skipped_external_entity:
    case log_message::skipped_external_subset:
    case log_message::cannot_write_xml:
    case log_message::save_illegal_parameter:
    case log_message::save_failed:
    case log_message::save_warning:
    case log_message::add_child_cycle:
    case log_message::count:
        break;
    }
    return G_LOG_LEVEL_WARNING;
}

// Logs message in the default domain, its format filled with args.
template <typename... Args>
inline void log(log_message message, Args... args) noexcept
{
    if constexpr (sizeof...(Args) == 0)
        g_log(nullptr, message_level(message), "%s", message_format(message));
    else
        g_log(nullptr, message_level(message), message_format(message), args...);
}

// Why a tree cannot be written as well-formed XML; logged after "Cannot
// write XML: ", behind the element (and attribute) it concerns.
enum class write_reason {
    element_without_name,
    element_name,
    attribute_name,
    attribute_local_name,
    attribute_in_xmlns_namespace,
    element_in_xmlns_namespace,
    duplicate_attribute,
    attribute_moves_namespace,
    text_not_utf8,
    text_not_allowed,
    attribute_value_not_utf8,
    attribute_value_not_allowed,
    attribute_namespace_not_utf8,
    attribute_namespace_not_allowed,
    namespace_not_utf8,
    namespace_not_allowed,
    count  // not a reason
};

constexpr const char *reason_text(write_reason reason) noexcept
{
    switch (reason) {
    case write_reason::element_without_name:
        return "an element has no name";
    case write_reason::element_name:
        return "the element name is not an XML name";
    case write_reason::attribute_name:
        return "an attribute name is not an XML name";
    case write_reason::attribute_local_name:
        return "the local part of a namespaced attribute name is not an XML name";
    case write_reason::attribute_in_xmlns_namespace:
        return "an attribute is in the namespace reserved for namespace declarations";
    case write_reason::element_in_xmlns_namespace:
        return "the element is in the namespace reserved for namespace declarations";
    case write_reason::duplicate_attribute:
        return "two attributes would be written under one name";
    case write_reason::attribute_moves_namespace:
        return "an attribute would declare another default namespace than the element's";
    case write_reason::text_not_utf8:
        return "the text is not UTF-8";
    case write_reason::text_not_allowed:
        return "the text holds a character that XML does not allow";
    case write_reason::attribute_value_not_utf8:
        return "an attribute value is not UTF-8";
    case write_reason::attribute_value_not_allowed:
        return "an attribute value holds a character that XML does not allow";
    case write_reason::attribute_namespace_not_utf8:
        return "the namespace name of an attribute is not UTF-8";
    case write_reason::attribute_namespace_not_allowed:
        return "the namespace name of an attribute holds a character that XML does not allow";
    case write_reason::namespace_not_utf8:
        return "the namespace name is not UTF-8";
    case write_reason::namespace_not_allowed:
        return "the namespace name holds a character that XML does not allow";
    case write_reason::count:
        break;
    }
    return nullptr;
}

// The reason for a text too large to hold, with the bytes it would take.
inline constexpr const char *text_too_large_format =
    "the text would take %" G_GUINT64_FORMAT " bytes";

// How a reason names what it concerns: the element, then the attribute.
inline constexpr const char *element_fault_format = "element <%s>: %s";
inline constexpr const char *attribute_fault_format = "element <%s>: %s: \"%s\"";

}  // namespace tagtree
