// SPDX-License-Identifier: MIT
// The library's unknown-encoding handler, built into the tool as well, so
// that the tool's parsers read every document the library reads.
#include "unknown_encoding.h"

#include "read/encodings.h"

extern "C" int XMLCALL tool_describe_encoding(void *, const XML_Char *name, XML_Encoding *info)
{
    return tagtree::describe_encoding(nullptr, name, info);
}
