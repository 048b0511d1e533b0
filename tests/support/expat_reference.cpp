// SPDX-License-Identifier: MIT
#include "support/expat_reference.h"

#include <expat.h>

#include "tagtree.h"

std::vector<std::string> ExpatErrors(std::string_view xml, bool namespaces)
{
    // Namespace awareness changes verdicts: <a:b/> with an undeclared prefix is accepted without
    // it and refused with it.
    XML_Parser parser = namespaces ? XML_ParserCreateNS(nullptr, TAGTREE_NAMESPACE_SEPARATOR)
                                   : XML_ParserCreate(nullptr);
    if (!parser)
        return {"(expat could not make a parser)"};
    std::vector<std::string> errors;
    // XML_TRUE marks the input as complete, so an unclosed <a> is an error. Parsing stops at the
    // first error, so at most one is returned.
    if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) {
        const char *reason = XML_ErrorString(XML_GetErrorCode(parser));
        // The position belongs to the parser and must be read before it is freed.
        errors.push_back("Parse error at line " + std::to_string(XML_GetCurrentLineNumber(parser)) +
                         ", column " + std::to_string(XML_GetCurrentColumnNumber(parser)) + ": " +
                         (reason ? reason : "unknown error"));
    }
    XML_ParserFree(parser);
    return errors;
}
