#!/bin/sh
# The tagtree tool end to end: every command, its exit status and messages,
# standard input, and edits that must not write after a parse error.
#   tool_test.sh PATH-TO-TAGTREE VERSION
set -u
tool=$1
version=$2
case $tool in /*) ;; *) tool=$PWD/$tool ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
failures=0

# check DESCRIPTION STATUS STDOUT STDERR-PATTERN COMMAND-ARGUMENT...
# STDOUT is a printf format (\n, \t); an empty STDERR-PATTERN means standard
# error must stay empty, otherwise it is a grep -E pattern it must match.
check() {
    description=$1 status=$2 stdout=$3 stderr=$4
    shift 4
    "$tool" "$@" >out 2>err </dev/null
    check_result "$?"
}

# check_stdin INPUT-FILE then the same as check.
check_stdin() {
    input=$1
    shift
    description=$1 status=$2 stdout=$3 stderr=$4
    shift 4
    "$tool" "$@" >out 2>err <"$input"
    check_result "$?"
}

check_result() {
    # shellcheck disable=SC2059
    printf -- "$stdout" >expected
    problem=
    [ "$1" = "$status" ] || problem="exit status $1, expected $status"
    cmp -s out expected || problem="$problem; standard output differs"
    if [ -z "$stderr" ]; then
        [ -s err ] && problem="$problem; unexpected standard error"
    elif ! grep -Eq -- "$stderr" err; then
        problem="$problem; standard error does not match /$stderr/"
    fi
    if [ -n "$problem" ]; then
        failures=$((failures + 1))
        echo "FAIL: $description: $problem"
        echo "  stdout:"; sed 's/^/    /' out
        echo "  expected:"; sed 's/^/    /' expected
        echo "  stderr:"; sed 's/^/    /' err
    else
        echo "ok: $description"
    fi
}

# check_file DESCRIPTION FILE EXPECTED-FORMAT: an edited file's exact bytes.
check_file() {
    # shellcheck disable=SC2059
    printf -- "$3" >expected
    if cmp -s "$2" expected; then
        echo "ok: $1"
    else
        failures=$((failures + 1))
        echo "FAIL: $1"; sed 's/^/    /' "$2"
    fi
}

# check_same DESCRIPTION FILE-A FILE-B: two files hold the same bytes.
check_same() {
    if cmp -s "$2" "$3"; then
        echo "ok: $1"
    else
        failures=$((failures + 1))
        echo "FAIL: $1"
    fi
}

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
check "text escaped onto one line" 0 '/config/motd\tline one\\nback\\\\slash\\ttab\n' "" \
    find doc.xml motd
check "ATTR present" 0 "/config/net[1]\n" "" find doc.xml net enabled
check "ATTR=VALUE" 0 "/config/net[2]\n" "" find doc.xml net mtu=1492
check "ATTR! absent" 0 "/config/net[2]\n" "" find doc.xml net enabled!
check "value split at the first =" 1 "" "" find doc.xml net mtu==1492
check "no match is status 1, silent" 1 "" "" find doc.xml net mtu=1500
check "unknown name" 1 "" "" find doc.xml nothing
check "case-sensitive names" 1 "" "" find doc.xml NET
check "namespace-aware: local name" 0 "/config/extra\tx\n" "" find doc.xml extra
check "namespace-aware: attribute as uri*local" 0 "/config/extra\tx\n" "" \
    find doc.xml extra 'urn:p*id=7'
check "namespace-aware: prefix not matched" 1 "" "" find doc.xml p:extra
check "--no-ns: names as written" 0 "/config/p:extra\tx\n" "" find --no-ns doc.xml p:extra
check "namespace-aware: declarations are no attributes" 1 "" "" find doc.xml config xmlns
check "--no-ns: declarations are attributes" 0 "/config\n" "" find --no-ns doc.xml config xmlns=urn:r
check "options after the operands" 0 "/config\n" "" find doc.xml config xmlns --no-ns
check_stdin doc.xml "standard input as -" 0 "/config/net[1]\n" "" find - net enabled

echo "== get"
check "first element that has the attribute" 0 "1492\n" "" get doc.xml net mtu
check "first element's own value" 0 "lan\n" "" get doc.xml net name
check "no element with it" 1 "" "tagtree: doc.xml: no element net with attribute speed" \
    get doc.xml net speed

echo "== fmt"
cat >small.xml <<'XML'
<!-- kept out of the output -->
<a><b x="1" v="one&#10;two"/><c>text</c></a>
XML
layout='<a>\n  <b x="1" v="one\ntwo"></b>\n  <c>text</c>\n</a>\n'
check "library layout" 0 "$layout" "" fmt small.xml
check_stdin small.xml "standard input, no FILE" 0 "$layout" "" fmt
check_stdin small.xml "standard input, -" 0 "$layout" "" fmt -
check "--escape-newlines" 0 '<a>\n  <b x="1" v="one&amp;#10;two"></b>\n  <c>text</c>\n</a>\n' "" \
    fmt --escape-newlines small.xml
printf '<r xmlns:q="urn:q"><q:s/></r>' >ns.xml
check "--no-ns keeps prefixes and declarations" 0 '<r xmlns:q="urn:q">\n  <q:s></q:s>\n</r>\n' "" \
    fmt --no-ns ns.xml
check "namespace-aware writes the namespace" 0 '<r>\n  <s xmlns="urn:q"></s>\n</r>\n' "" fmt ns.xml
printf '<lone>t</lone>' >lone.xml
check "a final line feed after a childless root" 0 "<lone>t</lone>\n" "" fmt lone.xml

echo "== unreadable and malformed input: status 2, nothing printed"
printf '<a><b></a>' >bad.xml
printf '<a/><b/>' >junk.xml
: >empty.xml
printf '<a>x</a>\000<b/>' >nul.xml
mkdir dir.xml
check "mismatched tag" 2 "" "^tagtree: Parse error at line 1, column [0-9]+: mismatched tag$" \
    fmt bad.xml
check "the tool's own note after it" 2 "" "^tagtree: bad.xml: not a well-formed XML document$" \
    fmt bad.xml
check "junk after the root is not ignored" 2 "" "junk after document element" fmt junk.xml
check "find on a partial tree" 2 "" "Parse error" find bad.xml a
check "get on a partial tree" 2 "" "Parse error" get junk.xml a x
check "empty file" 2 "" "no element found" fmt empty.xml
check_stdin bad.xml "malformed standard input" 2 "" "standard input: not a well-formed" fmt
check "a NUL byte is refused, not cut" 2 "" "^tagtree: nul.xml: holds a NUL byte" fmt nul.xml
check "missing file" 2 "" "^tagtree: .*missing.xml.*No such file" fmt missing.xml
check "a directory" 2 "" "^tagtree: .*dir.xml" find dir.xml a

echo "== set and set-text"
printf '<a><b x="1" y="2"/><b/></a>' >edit.xml
check "set replaces the attribute, which moves last" 0 "" "" set edit.xml b x 9
check_file "saved in the library's layout" edit.xml '<a>\n  <b y="2" x="9"></b>\n  <b></b>\n</a>\n'
check "set-text" 0 "" "" set-text edit.xml b 'new & <text>'
check_file "text saved escaped" edit.xml \
    '<a>\n  <b y="2" x="9">new &amp; &lt;text&gt;</b>\n  <b></b>\n</a>\n'
check "-- lets a value start with -" 0 "" "" set edit.xml -- a z -1
check "the edit reads back" 0 "-1\n" "" get edit.xml a z
mkdir real
printf '<a><b/></a>' >real/linked.xml
ln -s real/linked.xml link.xml
check "set through a symbolic link" 0 "" "" set link.xml b x 1
if [ -L link.xml ]; then echo "ok: the link stays a link"
else failures=$((failures + 1)); echo "FAIL: the link was replaced by a file"; fi
check_file "the link's target holds the edit" real/linked.xml '<a>\n  <b x="1"></b>\n</a>\n'
mkfifo pipe.xml
printf '<a/>' >pipe.xml &
writer=$!
check "set refuses a pipe" 2 "" "pipe.xml: not a regular file" set pipe.xml a x 1
kill "$writer" 2>/dev/null
wait "$writer" 2>/dev/null
if [ -p pipe.xml ]; then echo "ok: the pipe stays a pipe"
else failures=$((failures + 1)); echo "FAIL: the pipe was replaced by a file"; fi
cp edit.xml before.xml
check "set with no match is status 1" 1 "" "no element c; file left as it was" set edit.xml c x 1
check "set-text with no match is status 1" 1 "" "no element c" set-text edit.xml c t
check_same "a file without a match is untouched" before.xml edit.xml

for bad in bad.xml junk.xml nul.xml; do
    cp "$bad" kept.xml
    check "set after a parse error ($bad)" 2 "" "Parse error|NUL byte" set kept.xml a x 1
    check_same "set left $bad as it was" "$bad" kept.xml
    check "set-text after a parse error ($bad)" 2 "" "Parse error|NUL byte" set-text kept.xml a t
    check_same "set-text left $bad as it was" "$bad" kept.xml
done

echo "== usage: status 2, a hint on standard error"
hint="Try 'tagtree --help'"
check "no command" 2 "" "$hint" 
check "unknown command" 2 "" "unknown command 'frob'" frob
check "unknown option" 2 "" "unknown option '--frob'" fmt --frob doc.xml
check "--escape-newlines belongs to fmt" 2 "" "unknown option '--escape-newlines'" \
    find --escape-newlines doc.xml net
check "too few arguments" 2 "" "wrong number of arguments for 'get'" get doc.xml net
check "too many arguments" 2 "" "wrong number of arguments for 'fmt'" fmt a.xml b.xml
check "no attribute name" 2 "" "no attribute name in '=x'" find doc.xml net =x
check "an edit needs a file" 2 "" "standard input" set - a x 1
check "usage errors come before reading" 2 "" "$hint" get missing.xml a

echo "== help and version"
"$tool" --help >help.txt 2>&1; status=$?
if [ "$status" = 0 ] && grep -q '^Usage: tagtree COMMAND' help.txt && grep -q 'set-text' help.txt; then
    echo "ok: --help"
else failures=$((failures + 1)); echo "FAIL: --help (status $status)"; fi
"$tool" find -h >help2.txt 2>&1
if cmp -s help.txt help2.txt; then echo "ok: -h after a command"
else failures=$((failures + 1)); echo "FAIL: -h after a command"; fi
check "--version" 0 "tagtree $version\n" "" --version

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
