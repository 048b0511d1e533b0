#!/bin/sh
# SPDX-License-Identifier: MIT
# The tagtree tool end to end: the reading commands, their exit status and
# messages, standard input, and edits that must not write after a parse
# error. tool_edit_test.sh covers editing.
#   tool_test.sh PATH-TO-TAGTREE VERSION
version=$2
. "$(dirname "$0")/support/tool_check.sh"

cat >doc.xml <<'XML'
<?xml version="1.0"?>
<config xmlns="urn:r" version="3">
  <net name="lan" enabled="yes"><iface>eth0</iface></net>
  <net name="wan" mtu="1492"><iface>ppp0</iface><iface>ppp1</iface></net>
  <motd>line one
    back\slash	tab</motd>
  <p:extra xmlns:p="urn:p" p:id="7">x</p:extra>
</config>
XML

echo "== find: paths, [k] only among same-named siblings, attribute tests"
check "every iface" 0 \
    "/config/net[1]/iface\teth0\n/config/net[2]/iface[1]\tppp0\n/config/net[2]/iface[2]\tppp1\n" "" \
    find doc.xml iface
check "the root itself, without text" 0 "/config\n" "" find doc.xml config
printf '<r><a/><b><a/></b><a><a/><a/></a><b/></r>' >mixed.xml
check "positions among mixed names and levels" 0 \
    "/r/a[1]\n/r/b[1]/a\n/r/a[2]\n/r/a[2]/a[1]\n/r/a[2]/a[2]\n" "" find mixed.xml a
check "positions of other names in the same parents" 0 "/r/b[1]\n/r/b[2]\n" "" find mixed.xml b
check "the value escaped onto one line" 0 '/config/motd\tline one\\n    back\\\\slash\\ttab\n' "" \
    find doc.xml motd
check "--stored: the library's text" 0 '/config/motd\tline one\\nback\\\\slash\\ttab\n' "" \
    find --stored doc.xml motd
check "ATTR present" 0 "/config/net[1]\n" "" find doc.xml net enabled
check "ATTR=VALUE" 0 "/config/net[2]\n" "" find doc.xml net mtu=1492
check "ATTR! absent" 0 "/config/net[2]\n" "" find doc.xml net enabled!
check "value split at the first =" 1 "" "" find doc.xml net mtu==1492
check "several tests together" 0 "/config/net[2]\n" "" find doc.xml net name=wan mtu enabled!
check "several tests, one failing" 1 "" "" find doc.xml net name=wan enabled
check "a path: every step without [k] takes all" 0 \
    "/config/net[2]/iface[1]\tppp0\n/config/net[2]/iface[2]\tppp1\n" "" find doc.xml '/config/net[2]/iface'
check "a path through all same-named parents" 0 \
    "/config/net[1]/iface\teth0\n/config/net[2]/iface[1]\tppp0\n/config/net[2]/iface[2]\tppp1\n" "" \
    find doc.xml /config/net/iface
check "a path with a test" 0 "/config/net[2]/iface[2]\tppp1\n" "" find doc.xml '/config/net[2]/iface[2]'
check "a path from another root" 1 "" "" find doc.xml /other/net
check "a path past the children" 1 "" "" find doc.xml '/config/net[3]'
check "the root by path" 0 "/config\n" "" find doc.xml /config
for bad in '/config/net[0]' '/config/net[x]' '/config///net' '/config/net[1' '/'; do
    check "a malformed path: $bad" 2 "" "is not an element name or a path like" find doc.xml "$bad"
done
check "no match is status 1, silent" 1 "" "" find doc.xml net mtu=1500
check "unknown name" 1 "" "" find doc.xml nothing
check "case-sensitive names" 1 "" "" find doc.xml NET
check "namespace-aware: a plain name is no other namespace's" 1 "" "" find doc.xml extra
check "namespace-aware: a prefix declared in the document" 0 "/config/p:extra\tx\n" "" \
    find doc.xml p:extra
check "namespace-aware: {uri}local" 0 "/config/p:extra\tx\n" "" find doc.xml '{urn:p}extra'
check "namespace-aware: {uri}local in the root's default namespace" 0 "1\n" "" \
    find --count doc.xml '{urn:r}motd'
check "namespace-aware: attribute as uri*local" 0 "/config/p:extra\tx\n" "" \
    find doc.xml p:extra 'urn:p*id=7'
check "namespace-aware: prefix:local in a test" 0 "/config/p:extra\tx\n" "" \
    find doc.xml p:extra p:id=7
check "namespace-aware: an undeclared prefix matches nothing" 1 "" "" find doc.xml extra q:id
printf '<r><a xmlns:p="urn:1" p:x="1"/><b xmlns:p="urn:2" p:x="2"/></r>' >prefixes.xml
check "a prefix resolves on each element" 0 "2\n" "" get prefixes.xml b p:x
check "a prefix resolves on each element: uri*local" 1 "" "has no attribute urn:2\\*x" \
    get prefixes.xml a 'urn:2*x'
check "a prefix in --where" 0 "1\n" "" get prefixes.xml /r/a 'urn:1*x' --where p:x=1
check "namespace-aware: an undeclared prefix selects nothing" 1 "" "" find doc.xml q:extra
check "--no-ns: names as written" 0 "/config/p:extra\tx\n" "" find --no-ns doc.xml p:extra
check "namespace-aware: declarations are no attributes" 1 "" "" find doc.xml config xmlns
check "--no-ns: declarations are attributes" 0 "/config\n" "" find --no-ns doc.xml config xmlns=urn:r
check "options after the operands" 0 "/config\n" "" find doc.xml config xmlns --no-ns
check_stdin doc.xml "standard input as -" 0 "/config/net[1]\n" "" find - net enabled

echo "== get"
check "first element that has the attribute" 0 "1492\n" "" get doc.xml net mtu --where mtu
check "first element's own value" 0 "lan\n" "" get doc.xml net name
check "the first element, as set would edit it" 1 "" \
    "^tagtree: doc.xml: /config/net\\[1\\] has no attribute mtu$" get doc.xml net mtu
check "no element with it" 1 "" "tagtree: doc.xml: /config/net\\[1\\] has no attribute speed" \
    get doc.xml net speed
check "no such element" 1 "" "^tagtree: doc.xml: no element nothing$" get doc.xml nothing x
check "--all: every element" 0 "lan\nwan\n" "" get --all doc.xml net name
check "--all: those without it are named" 0 "1492\n" "/config/net\\[1\\] has no attribute mtu" \
    get --all doc.xml net mtu
check "several --where tests" 0 "wan\n" "" get doc.xml net name --where mtu \
    --where name=wan --where enabled!
check "--where that no element passes" 1 "" "no element net" get doc.xml net name --where x=y
check "a path as find prints it" 0 "1492\n" "" get doc.xml '/config/net[2]' mtu
check "no ATTR: the text" 0 "ppp1\n" "" get doc.xml '/config/net[2]/iface[2]'
check "no ATTR: the value, as written" 0 'line one\n    back\\slash\ttab\n' "" get doc.xml motd
check "--stored: the library's text" 0 'line one\nback\\slash\ttab\n' "" get --stored doc.xml motd
check "no ATTR: no text is an empty line" 0 "\n" "" get doc.xml net

echo "== fmt"
cat >small.xml <<'XML'
<!-- kept -->
<a><b x="1" v="one&#10;two"/><c>text</c></a>
XML
formatted='<!-- kept -->\n<a>\n  <b x="1" v="one&#10;two"/>\n  <c>text</c>\n</a>\n'
check "re-indented, the data kept" 0 "$formatted" "" fmt small.xml
check_stdin small.xml "standard input, no FILE" 0 "$formatted" "" fmt
check_stdin small.xml "standard input, -" 0 "$formatted" "" fmt -
layout='<a>\n  <b x="1" v="one\ntwo"></b>\n  <c>text</c>\n</a>\n'
check "--tree: the library layout" 0 "$layout" "" fmt --tree small.xml
check "--escape-newlines" 0 '<a>\n  <b x="1" v="one&amp;#10;two"></b>\n  <c>text</c>\n</a>\n' "" \
    fmt --tree --escape-newlines small.xml
printf '<r xmlns:q="urn:q"><q:s/></r>' >ns.xml
check "--tree --no-ns keeps prefixes and declarations" 0 '<r xmlns:q="urn:q">\n  <q:s></q:s>\n</r>\n' "" \
    fmt --tree --no-ns ns.xml
check "--tree namespace-aware writes the namespace" 0 '<r>\n  <s xmlns="urn:q"></s>\n</r>\n' "" \
    fmt --tree ns.xml
check "prefixes as written" 0 '<r xmlns:q="urn:q">\n  <q:s/>\n</r>\n' "" fmt ns.xml
printf '<lone>t</lone>' >lone.xml
check "a final line feed after a childless root" 0 "<lone>t</lone>\n" "" fmt lone.xml

echo "== unreadable and malformed input: status 2, nothing printed"
printf '<a><b></a>' >bad.xml
printf '<a/><b/>' >junk.xml
: >empty.xml
printf '<a>x</a>\000<b/>' >nul.xml
mkdir dir.xml
check "mismatched tag, where it is" 2 "" "^tagtree: bad.xml:1:[0-9]+: mismatched tag$" \
    fmt bad.xml
lines=$(wc -l <err)
[ "$lines" = 1 ] && echo "ok: said in one line" || fail "a parse error said in $lines lines"
check "junk after the root is not ignored" 2 "" "junk after document element" fmt junk.xml
check "find on a partial tree" 2 "" "^tagtree: bad.xml:1:[0-9]+: mismatched tag$" find bad.xml a
check "get on a partial tree" 2 "" "^tagtree: junk.xml:1:[0-9]+: junk after document element$" \
    get junk.xml a x
check "an edit of it" 2 "" "^tagtree: bad.xml:1:[0-9]+: mismatched tag$" set bad.xml a x 1
check "empty file" 2 "" "no element found" fmt empty.xml
check_stdin bad.xml "malformed standard input" 2 "" "^tagtree: standard input:1:[0-9]+: mismatched tag$" fmt
check "a NUL byte is refused, not cut" 2 "" "^tagtree: nul.xml: holds a NUL byte" fmt nul.xml
check "missing file" 2 "" "^tagtree: .*missing.xml.*No such file" fmt missing.xml
check "a directory" 2 "" "^tagtree: .*dir.xml" find dir.xml a

echo "== check: expat's verdict on each file"
printf '<p:a/>' >unbound.xml
check "good files" 0 "doc.xml: well-formed\nsmall.xml: well-formed\n" "" check doc.xml small.xml
check "a bad file among good ones" 2 "doc.xml: well-formed\n" \
    "^tagtree: bad.xml:1:[0-9]+: mismatched tag$" check doc.xml bad.xml
check "namespace-aware: an unbound prefix" 2 "" "unbound.xml:1:[0-9]+: unbound prefix" \
    check unbound.xml
check "--no-ns: prefixes are plain names" 0 "unbound.xml: well-formed\n" "" check --no-ns unbound.xml
check "a NUL byte" 2 "" "^tagtree: nul.xml:1:[0-9]+: " check nul.xml
check "a missing file" 2 "" "missing.xml.*No such file" check missing.xml
check_stdin junk.xml "standard input" 2 "" "standard input:1:[0-9]+: junk after document element" \
    check -

echo "== a skipped entity reference is shown, and the document still used"
printf '<!DOCTYPE a SYSTEM "a.dtd">\n<a x="1">Copyright &copy; 2024</a>\n' >entity.xml
check "check: well-formed" 0 "entity.xml: well-formed\n" "" check entity.xml
check "fmt: printed, the skipped reference named" 0 \
    '<!DOCTYPE a SYSTEM "a.dtd">\n<a x="1">Copyright &copy; 2024</a>\n' \
    "^tagtree: Skipped undeclared entity &copy; at line 2, column" fmt entity.xml
check "set: the edit is made" 0 "" "Skipped undeclared entity &copy;" set entity.xml a x 2
grep -q '<a x="2">Copyright &copy; 2024</a>' entity.xml || fail "set: the reference stays in the file"

echo "== set and set-text"
printf '<a><b x="1" y="2"/><b/></a>' >edit.xml
check "set replaces the value in place" 0 "" "" set edit.xml b x 9
check_file "only the value's bytes change" edit.xml '<a><b x="9" y="2"/><b/></a>'
check "set-text" 0 "" "" set-text edit.xml b 'new & <text>'
check_file "text saved escaped" edit.xml '<a><b x="9" y="2">new &amp; &lt;text&gt;</b><b/></a>'
check "-- lets a value start with -" 0 "" "" set edit.xml -- a z -1
check "the edit reads back" 0 "-1\n" "" get edit.xml a z
mkdir real
printf '<a><b/></a>' >real/linked.xml
ln -s real/linked.xml link.xml
check "set through a symbolic link" 0 "" "" set link.xml b x 1
if [ -L link.xml ]; then echo "ok: the link stays a link"
else fail "the link was replaced by a file"; fi
check_file "the link's target holds the edit" real/linked.xml '<a><b x="1"/></a>'
mkfifo pipe.xml
printf '<a/>' >pipe.xml &
writer=$!
check "set refuses a pipe" 2 "" "pipe.xml': it is a FIFO, not a regular file" set pipe.xml a x 1
kill "$writer" 2>/dev/null
wait "$writer" 2>/dev/null
if [ -p pipe.xml ]; then echo "ok: the pipe stays a pipe"
else fail "the pipe was replaced by a file"; fi
cp edit.xml before.xml
check "set with no match is status 1" 1 "" "no element c; file left as it was" set edit.xml c x 1
check "set-text with no match is status 1" 1 "" "no element c" set-text edit.xml c t
check_same "a file without a match is untouched" before.xml edit.xml

for bad in bad.xml junk.xml nul.xml; do
    cp "$bad" kept.xml
    check "set after a parse error ($bad)" 2 "" "^tagtree: kept.xml:1:[0-9]+: |NUL byte" set kept.xml a x 1
    check_same "set left $bad as it was" "$bad" kept.xml
    check "set-text after a parse error ($bad)" 2 "" "^tagtree: kept.xml:1:[0-9]+: |NUL byte" set-text kept.xml a t
    check_same "set-text left $bad as it was" "$bad" kept.xml
done

echo "== usage: status 2, a hint on standard error"
hint="Try 'tagtree --help'"
check "no command" 2 "" "$hint" 
check "unknown command" 2 "" "unknown command 'frob'" frob
check "unknown option" 2 "" "unknown option '--frob'" fmt --frob doc.xml
check "--escape-newlines belongs to fmt" 2 "" "unknown option '--escape-newlines'" \
    find --escape-newlines doc.xml net
check "too few arguments" 2 "" "wrong number of arguments for 'get'" get doc.xml
check "too many arguments" 2 "" "wrong number of arguments for 'fmt'" fmt a.xml b.xml
check "no attribute name" 2 "" "no attribute name in '=x'" find doc.xml net =x
check "an edit needs a file" 2 "" "standard input" set - a x 1
check "usage errors come before reading" 2 "" "$hint" set missing.xml a x
check "an option of another command" 2 "" "unknown option '--text'" set --text t doc.xml a x 1
check "an option without its value" 2 "" "option '--where' needs a value" get doc.xml a --where

echo "== help and version"
run_tool --help >help.txt 2>&1; status=$?
if [ "$status" = 0 ] && grep -q '^Usage: tagtree COMMAND' help.txt && grep -q 'set-text' help.txt; then
    echo "ok: --help"
else fail "--help (status $status)"; fi
run_tool find -h >help2.txt 2>&1
if cmp -s help.txt help2.txt; then echo "ok: -h after a command"
else fail "-h after a command"; fi
check "--version" 0 "tagtree $version\n" "" --version

finish
