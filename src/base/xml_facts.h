/* SPDX-License-Identifier: MIT */
/* The facts of XML that the reader, the writer and the tool share, in C
 * so that the tool includes them as they are. */
#ifndef TAGTREE_XML_FACTS_H
#define TAGTREE_XML_FACTS_H

#include <stddef.h>

/* The namespace that the prefix "xml" is bound to. */
#define TAGTREE_XML_NAMESPACE "http://www.w3.org/XML/1998/namespace"
/* The namespace of the declarations themselves, which no prefix and no
 * default may be bound to. */
#define TAGTREE_XMLNS_NAMESPACE "http://www.w3.org/2000/xmlns/"

/* The attribute that asks for an element's white space to be kept, as a
 * plain parse names it and as a namespace-aware one does ("uri*local",
 * TAGTREE_NAMESPACE_SEPARATOR between). */
#define TAGTREE_XML_SPACE "xml:space"
#define TAGTREE_XML_SPACE_NAMESPACED TAGTREE_XML_NAMESPACE "*space"

/* Spaces of indentation per level of depth in the written layout. */
#define TAGTREE_INDENT_STEP 2

/* Every warning of a reference or a subset left out while reading, and no
 * other message, starts with this. */
#define TAGTREE_SKIP_WARNING_PREFIX "Skipped "

/* Whether a text of size bytes starts as a UTF-16 document does: a
 * byte-order mark, or '<' and a NUL byte in either order. Such a document
 * is read whole; any other up to its first NUL byte. */
enum tagtree_utf16_start {
    TAGTREE_UTF16_NONE,
    TAGTREE_UTF16_LITTLE_ENDIAN,
    TAGTREE_UTF16_BIG_ENDIAN
};

static inline enum tagtree_utf16_start tagtree_utf16_start_of(const char *text, size_t size)
{
    const unsigned char *b = (const unsigned char *)text;

    if (size < 2)
        return TAGTREE_UTF16_NONE;
    if ((b[0] == 0xff && b[1] == 0xfe) || (b[0] == '<' && b[1] == 0))
        return TAGTREE_UTF16_LITTLE_ENDIAN;
    if ((b[0] == 0xfe && b[1] == 0xff) || (b[0] == 0 && b[1] == '<'))
        return TAGTREE_UTF16_BIG_ENDIAN;
    return TAGTREE_UTF16_NONE;
}

#ifdef __cplusplus
#include <string_view>

namespace tagtree {

inline constexpr std::string_view xml_namespace = TAGTREE_XML_NAMESPACE;
inline constexpr std::string_view xmlns_namespace = TAGTREE_XMLNS_NAMESPACE;

}  // namespace tagtree
#endif

#endif
