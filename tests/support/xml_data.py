#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The data of an XML document, read by Python's own reader (minidom), one
item a line: what the tagtree tool's fmt must keep. White space between
the child elements of an element that holds no other text is layout and
left out; everything else (text, CDATA, comments, processing
instructions, attributes, the document type's name and identifiers)
stands as read.

    xml_data.py FILE
"""
import sys
import xml.dom.minidom
from xml.dom import Node


def layout_only(element):
    has_child = False
    for child in element.childNodes:
        if child.nodeType == Node.ELEMENT_NODE:
            has_child = True
        elif child.nodeType == Node.CDATA_SECTION_NODE:
            return False
        elif child.nodeType == Node.TEXT_NODE and child.data.strip(" \t\n\r"):
            return False
    return has_child and element.getAttribute("xml:space") != "preserve"


def walk(root, out):
    # An explicit stack: documents may nest deeper than Python recurses.
    stack = [(root, False)]
    while stack:
        node, done = stack.pop()
        if done:
            out.append("end %s" % node.tagName)
            continue
        kind = node.nodeType
        if kind == Node.ELEMENT_NODE:
            attributes = sorted((a.name, a.value) for a in node.attributes.values())
            out.append("element %s %r" % (node.tagName, attributes))
            stack.append((node, True))
            skip = layout_only(node)
            for child in reversed(node.childNodes):
                if skip and child.nodeType == Node.TEXT_NODE:
                    continue
                stack.append((child, False))
        elif kind == Node.TEXT_NODE:
            out.append("text %r" % node.data)
        elif kind == Node.CDATA_SECTION_NODE:
            out.append("cdata %r" % node.data)
        elif kind == Node.COMMENT_NODE:
            out.append("comment %r" % node.data)
        elif kind == Node.PROCESSING_INSTRUCTION_NODE:
            out.append("pi %r %r" % (node.target, node.data))
        elif kind == Node.DOCUMENT_TYPE_NODE:
            out.append("doctype %r %r %r" % (node.name, node.publicId, node.systemId))
        elif kind == Node.DOCUMENT_NODE:
            for child in reversed(node.childNodes):
                stack.append((child, False))


def main():
    document = xml.dom.minidom.parse(sys.argv[1])
    out = []
    walk(document, out)
    sys.stdout.write("\n".join(out) + "\n")


main()
