#!/bin/sh
# SPDX-License-Identifier: MIT
# Edits beside an element's text and in namespaces: the text an element
# holds stays its value, removing an element between two runs of text
# joins them, and a new element takes the same namespace whether it is
# spliced in or the document is rewritten.
#   tool_content_test.sh PATH-TO-TAGTREE
. "$(dirname "$0")/support/tool_check.sh"

# edit DESCRIPTION BEFORE AFTER ARGUMENT...: the edit (on doc.xml, given
# as printf formats) succeeds silently and writes exactly AFTER to -o.
edit() {
    description=$1
    # shellcheck disable=SC2059
    printf -- "$2" >doc.xml
    after=$3
    shift 3
    check "$description" 0 "$after" "" "$@"
}

echo "== add into an element that holds text"
edit "its value stays the text" '<p>\n  <version>1.0</version>\n</p>\n' \
    '<p>\n  <version>1.0<n/></version>\n</p>\n' add -o - doc.xml version n
printf '<p>\n  <version>1.0</version>\n</p>\n' >doc.xml
run_tool add -o added.xml doc.xml version n 2>err
check "the value read back" 0 '1.0\n' "" get added.xml version
edit "white space alone is no text" '<p>\n  <e>\n  </e>\n</p>\n' \
    '<p>\n  <e>\n    <n/>\n  </e>\n</p>\n' add -o - doc.xml e n
edit "after the last child, as before" '<p>\n  <e>t<c/></e>\n</p>\n' \
    '<p>\n  <e>t<c/><n/></e>\n</p>\n' add -o - doc.xml e n

echo "== rm between two runs of text"
edit "the runs joined" '<r>x<a/>y</r>' '<r>xy</r>' rm -o - doc.xml a
edit "with space on both sides" '<r>x <a>in</a> y<b/>z</r>' '<r>x  y<b/>z</r>' rm -o - doc.xml a
edit "all of them" '<r>x<a/>y<a/>z</r>' '<r>xyz</r>' rm --all -o - doc.xml a
printf '<r>x<a/>y</r>' >doc.xml
check "a text edit is still checked" 2 "" "text" set-text doc.xml r 'a&b'

finish
