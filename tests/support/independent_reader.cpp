// SPDX-License-Identifier: MIT
// libxml2's reading of a document, in the tree description of the tests.
#include "support/independent_reader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <utility>
#include <vector>

namespace {

// Rewrites newlines only, which keeps a description on one line; quotes and backslashes pass
// unchanged.
void AppendEscaped(std::string &out, const std::string &s)
{
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
}

// libxml2 hands back an allocated string that the caller must release with xmlFree, so it is
// copied first. Null content reads as "".
std::string Content(xmlNodePtr node)
{
    xmlChar *content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char *>(content) : "";
    xmlFree(content);
    return text;
}

// Gives an attribute as "urn:x*id", or plain "id" without a namespace. The prefix is left out, so
// documents differing only in prefixes describe alike.
std::string QualifiedName(const xmlChar *name, xmlNsPtr ns)
{
    std::string out;
    if (ns && ns->href)
        out.append(reinterpret_cast<const char *>(ns->href)).append("*");
    return out.append(reinterpret_cast<const char *>(name));
}

// Writes one element without its child elements, as name{namespace}[a=1 b=2]"text"; the caller
// adds the parentheses and the children.
void Describe(std::string &out, xmlNodePtr element)
{
    out += reinterpret_cast<const char *>(element->name);
    if (element->ns && element->ns->href)
        out.append("{").append(reinterpret_cast<const char *>(element->ns->href)).append("}");
    // Namespace declarations are not in this list, as libxml2 keeps them apart from attributes.
    if (element->properties) {
        out += '[';
        for (xmlAttrPtr a = element->properties; a; a = a->next) {
            if (a != element->properties)
                out += ' ';
            AppendEscaped(out, QualifiedName(a->name, a->ns));
            out += '=';
            AppendEscaped(out, Content(reinterpret_cast<xmlNodePtr>(a)));
        }
        out += ']';
    }
    std::string text;
    bool has_children = false;
    // Text counts only up to the first child element: <a>x<b/>y</a> gives "x". Comments are
    // skipped, and the text on both sides of one is joined.
    for (xmlNodePtr c = element->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            has_children = true;
            break;
        }
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
            text += Content(c);
    }
    // Spaces and newlines before a first child are taken for indentation; an element without child
    // elements keeps its text whole.
    if (has_children)
        while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
            text.pop_back();
    if (!text.empty()) {
        out += '"';
        AppendEscaped(out, text);
        out += '"';
    }
}

// Keeps the first error in the parser context's _private string. libxml2
// holds a namespace name that is no URI (a relative one, or an IRI) for an
// error; the namespace recommendation and expat do not, nor does the tree.
void KeepFirstError(void *user_data, xmlErrorPtr error)
{
    auto *context = static_cast<xmlParserCtxtPtr>(user_data);
    auto *first = static_cast<std::string *>(context->_private);
    if (error->level < XML_ERR_ERROR || error->code == XML_WAR_NS_URI ||
        error->code == XML_WAR_NS_URI_RELATIVE || !first->empty())
        return;
    *first = error->message ? error->message : "unknown error";
    while (!first->empty() && first->back() == '\n')
        first->pop_back();
}

}  // namespace

std::string DescribeWithLibxml2(const std::string &xml)
{
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    std::string error;
    // The handler writes through this pointer, so error must outlive the parse.
    context->_private = &error;
    context->sax->serror = KeepFirstError;
    // NOENT puts entity text in place of reference nodes, which Describe would skip; HUGE lifts
    // the parser's depth limit; NONET bars network access.
    xmlDocPtr doc = xmlCtxtReadMemory(context, xml.data(), static_cast<int>(xml.size()), nullptr,
                                      "UTF-8", XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_HUGE);
    std::string out;
    // A namespace error, such as an undeclared prefix, can leave wellFormed set, so the kept
    // message is checked as well.
    if (!doc || !context->wellFormed || !error.empty()) {
        out = "refused: " + (error.empty() ? std::string("not well-formed") : error);
    } else {
        // Each entry is an element still to describe, or (null, _) for a
        // closing ")"; no recursion, so deep documents read too.
        std::vector<std::pair<xmlNodePtr, bool>> stack{{xmlDocGetRootElement(doc), true}};
        while (!stack.empty()) {
            auto [element, first] = stack.back();
            stack.pop_back();
            if (!element) {
                out += ')';
                continue;
            }
            if (!first)
                out += ' ';
            Describe(out, element);
            std::vector<xmlNodePtr> children;
            for (xmlNodePtr c = element->children; c; c = c->next)
                if (c->type == XML_ELEMENT_NODE)
                    children.push_back(c);
            if (children.empty())
                continue;
            out += '(';
            // Pushed before the children, so it is popped only after all their subtrees are
            // written.
            stack.push_back({nullptr, false});
            // Pushed in reverse, so the first child is on top and comes out first. For children b
            // and c, c goes in with false and b with true, giving "(b c)".
            for (auto c = children.rbegin(); c != children.rend(); ++c)
                stack.push_back({*c, c + 1 == children.rend()});
        }
    }
    // The document is not released with its context, so both are freed; xmlFreeDoc accepts the
    // null of a failed parse.
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(context);
    return out;
}
