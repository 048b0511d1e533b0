// SPDX-License-Identifier: MIT
// Reading written XML with another library (libxml2), to check that what
// the serializer writes reads back as the tree it was written from.
#pragma once

#include <string>

// The document as libxml2 reads it, namespace-aware, described in the form
// of DescribeTree (tree_check.h): elements by local name and namespace,
// attributes as "uri*local" or by their name, declarations left out. An
// element's text is its character data before its first child element,
// without the indentation that follows it. A document that is not
// well-formed, or not namespace-well-formed, gives "refused: " and
// libxml2's reason.
std::string DescribeWithLibxml2(const std::string &xml);
