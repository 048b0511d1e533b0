/* SPDX-License-Identifier: MIT */
/* unknown_encoding.h: the encodings beyond expat's own that the library
 * reads (through iconv), described to the tool's parsers the same way. */
#ifndef TAGTREE_TOOL_UNKNOWN_ENCODING_H
#define TAGTREE_TOOL_UNKNOWN_ENCODING_H

#include <expat.h>

#ifdef __cplusplus
extern "C" {
#endif

/* expat's unknown-encoding handler, the library's own (data unused). */
int XMLCALL tool_describe_encoding(void *data, const XML_Char *name, XML_Encoding *info);

#ifdef __cplusplus
}
#endif

#endif /* TAGTREE_TOOL_UNKNOWN_ENCODING_H */
