/* SPDX-License-Identifier: MIT */
/* The XML name and character rules the tool checks its arguments with. */
#include "xml_name.h"

#include <string.h>

#include "write/name_chars.h"

const char *bad_name_reason(const char *name, gboolean namespaces)
{
    const char *p, *colon;

    if (!g_utf8_validate(name, -1, NULL))
        return "is not UTF-8";
    if (name[0] == '\0')
        return "is empty";
    if (!is_name_char(start_index, g_utf8_get_char(name)))
        return "does not start with a letter, '_' or ':'";
    for (p = g_utf8_next_char(name); *p != '\0'; p = g_utf8_next_char(p))
        if (!is_name_char(name_index, g_utf8_get_char(p)))
            return "holds a character that no XML name may hold";
    colon = strchr(name, ':');
    if (namespaces && colon != NULL &&
        (colon == name || colon[1] == '\0' || strchr(colon + 1, ':') != NULL ||
         !is_name_char(start_index, g_utf8_get_char(colon + 1))))
        return "is not a name read namespace-aware (local or prefix:local)";
    return NULL;
}

/* The character rule of XML 1.0 that the library's writer applies in
 * src/write/xml_check.cpp (decode, check_char_closely): UTF-8 without
 * surrogates or overlong forms (g_utf8_validate), no control character
 * but tab, line feed and carriage return, neither U+FFFE nor U+FFFF. */
const char *bad_value_reason(const char *value)
{
    const char *p;

    if (!g_utf8_validate(value, -1, NULL))
        return "is not UTF-8";
    for (p = value; *p != '\0'; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);

        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF)
            return "holds a control character that XML does not allow";
    }
    return NULL;
}
