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

echo "== a new element's namespace, spliced or rewritten"
# new_namespace DESCRIPTION DOCUMENT (UTF-8) PARENT NAME EXPANDED: the new
# element is EXPANDED ({uri}local) both in the UTF-8 document spliced and
# in its Latin-1 copy rewritten.
new_namespace() {
    # shellcheck disable=SC2059
    printf -- "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n$2" >utf8.xml
    # shellcheck disable=SC2059
    printf -- "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n$2" >latin1.xml
    run_tool add -o spliced.xml utf8.xml "$3" "$4" 2>err
    run_tool add --rewrite -o rewritten.xml latin1.xml "$3" "$4" 2>>err
    run_tool find --count spliced.xml "$5" >spliced.ns 2>>err
    run_tool find --count rewritten.xml "$5" >rewritten.ns 2>>err
    echo 1 >one
    if cmp -s one spliced.ns && cmp -s one rewritten.ns; then
        echo "ok: $1"
    else
        fail "$1"
        sed 's/^/    /' spliced.xml rewritten.xml err
    fi
}
new_namespace "under an element in no namespace, a default declared elsewhere" \
    '<r xmlns:d="urn:d"><q/><d:x xmlns="urn:d"/></r>' q n '{}n'
new_namespace "under an element in the default namespace" \
    '<r xmlns:d="urn:d"><q/><d:x xmlns="urn:d"/></r>' d:x n '{urn:d}n'
new_namespace "a prefixed new element" \
    '<r xmlns:d="urn:d"><q/></r>' q d:n '{urn:d}n'
new_namespace "the root's default namespace" \
    '<r xmlns="urn:r"><q/></r>' q n '{urn:r}n'

# After an earlier line of a script has reshaped the rewritten tree, a new
# element still takes the default namespace in scope at its parent: urn:a
# under a, though another default is declared elsewhere; under d:x none is
# in scope, so n is never put in the urn:q declared on q (the writer cannot
# write it in no namespace there, and says so).
printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n<r xmlns:d="urn:d"><a xmlns="urn:a"><s/></a><d:x/><q xmlns="urn:q"/></r>' >latin1.xml
printf 'add r z\nadd {urn:a}a n\n' >reshaping.script
run_tool apply --rewrite -o rewritten.xml latin1.xml reshaping.script 2>err
if [ "$(run_tool find --count rewritten.xml '{urn:a}n')" = 1 ]; then
    echo "ok: a new element after the tree was reshaped takes its parent's default"
else
    fail "a new element after the tree was reshaped takes its parent's default"
    sed 's/^/    /' rewritten.xml err
fi
printf 'add r z\nadd d:x n\n' >reshaping.script
rm -f rewritten.xml
run_tool apply --rewrite -o rewritten.xml latin1.xml reshaping.script 2>err
if [ -e rewritten.xml ] && [ "$(run_tool find --count rewritten.xml '{urn:q}n')" != 0 ]; then
    fail "a new element after the tree was reshaped takes a default not in scope"
    sed 's/^/    /' rewritten.xml err
else
    echo "ok: and never a default declared only elsewhere"
fi
printf 'rm d:x\nadd q n\n' >after-rm.txt
printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n<r xmlns:d="urn:d"><q/><d:x xmlns="urn:d"/></r>\n' >latin1.xml
run_tool apply --rewrite -o rewritten.xml latin1.xml after-rm.txt 2>err
check "rewritten, after an element was removed before it" 0 '1\n' "" find --count rewritten.xml '{}n'

finish
