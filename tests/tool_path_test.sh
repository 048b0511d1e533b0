#!/bin/sh
# SPDX-License-Identifier: MIT
# ELEMENT as XPath's abbreviated location paths: a table of paths against
# one document, each selection checked against the expected elements, read
# back through the paths find prints, and compared with what xmlstarlet
# selects for the same path; then the paths it refuses, by name.
#   tool_path_test.sh PATH-TO-TAGTREE
. "$(dirname "$0")/support/tool_check.sh"
if command -v xmlstarlet >/dev/null; then
    peer=xmlstarlet
else
    peer=
    echo "note: no xmlstarlet, so no comparison with it (scripts/packages.sh installs it)"
fi

# Every element carries its own n, which the table lists.
cat >doc.xml <<'XML'
<?xml version="1.0"?>
<r n="r" xmlns:p="urn:p">
  <a n="a1" id="1" x="y">one</a>
  <a n="a2" id="2"><b n="b1">two</b><b n="b2">three</b></a>
  <a n="a3" id="3">three</a>
  <a n="a4" id="4">th<!-- split -->ree<b n="b3">x</b></a>
  <p:c n="c1" k="v">pc<p:d n="d1" k="w"/></p:c>
  <list n="l1">
    <item n="i1" lang="en">A</item>
    <item n="i2">B</item>
    <item n="i3" lang="de">C</item>
    <list n="l2"><item n="i4">D</item><item n="i5" lang="en">E</item></list>
  </list>
  <dir n="dir1">~/.fonts</dir>
  <dir n="dir2"> ~/.fonts </dir>
  <e n="e1"/>
  <e n="e2"></e>
</r>
XML

# sel PATH EXPECTED: the n of every element PATH selects, in document order
# (EXPECTED space-separated, empty for none); each path find prints for
# them selects that element alone; xmlstarlet selects the same (a name
# alone being //name to it).
sel() {
    path=$1
    printf '%s' "$2" | tr ' ' '\n' >expected
    [ -n "$2" ] && echo >>expected
    run_tool get --all doc.xml "$path" n >out 2>err
    status=$?
    problem=
    if [ -n "$2" ]; then want=0; else want=1; fi
    [ "$status" = "$want" ] || problem="exit status $status, expected $want"
    cmp -s out expected || problem="$problem; selects $(tr '\n' ' ' <out)"
    if [ -n "$2" ] && run_tool find doc.xml "$path" >found 2>/dev/null; then
        cut -f1 found | while IFS= read -r printed; do
            run_tool get doc.xml "$printed" n 2>&1
        done >again
        cmp -s again expected || problem="$problem; find's paths read back as $(tr '\n' ' ' <again)"
    fi
    if [ -n "$peer" ]; then
        case $path in /*) xpath=$path ;; *) xpath=//$path ;; esac
        xmlstarlet sel -N p=urn:p -t -m "$xpath" -v @n -n doc.xml >peer.out 2>peer.err
        if [ ! -s peer.err ]; then
            cmp -s peer.out expected || problem="$problem; xmlstarlet selects $(tr '\n' ' ' <peer.out)"
        else
            peer_note="$peer_note $path"
        fi
    fi
    if [ -n "$problem" ]; then
        fail "$path: $problem"
        sed 's/^/    /' err
    else
        echo "ok: $path"
    fi
}
peer_note=

echo "== steps: names, '*', '/', '//', prefixes"
sel r "r"
sel a "a1 a2 a3 a4"
sel /r "r"
sel /r/a "a1 a2 a3 a4"
sel /a ""
sel /r/b ""
sel /r/* "a1 a2 a3 a4 c1 l1 dir1 dir2 e1 e2"
sel /r//b "b1 b2 b3"
sel //list//item "i1 i2 i3 i4 i5"
sel /r/list//item "i1 i2 i3 i4 i5"
sel //list/list/item "i4 i5"
sel '//*' "r a1 a2 b1 b2 a3 a4 b3 c1 d1 l1 i1 i2 i3 l2 i4 i5 dir1 dir2 e1 e2"
sel //p:c/p:d "d1"
sel '//p:*' "c1 d1"
sel '//{urn:p}d' "d1"
sel '/r/{urn:p}*' "c1"
sel c ""

echo "== positions"
sel '/r/a[2]' "a2"
sel '/r/a[5]' ""
sel '/r/a[last()]' "a4"
sel '//a[last()]' "a4"
sel '//item[1]' "i1 i4"
sel '//item[last()]' "i3 i5"
sel '/r/*[3]' "a3"
sel '//*[last()]' "r b2 b3 d1 l2 i5 e2"
sel '//item[1][last()]' "i1 i4"
sel '//list/item[last()][1]' "i3 i5"
sel '//b[2]' "b2"

echo "== attributes"
sel "a[@id='2']" "a2"
sel 'a[@id="3"]' "a3"
sel '//a[@x]' "a1"
sel "//*[@k]" "c1 d1"
sel "//p:*[@k='w']" "d1"
sel "//a[ @id = '1' ]" "a1"
sel "item['en'=@lang]" "i1 i5"
sel "//item[@lang][2]" "i3"
sel "//item[2][@lang]" "i5"
sel "/r/list/item[@lang='de'][1]" "i3"

echo "== texts: the string value, text nodes, a child's value"
sel "//a[.='three']" "a3"
sel "//a[.='threex']" "a4"
sel "//a[text()='three']" "a3"
sel "//a[text()='ree']" "a4"
sel "//a[text()='th']" "a4"
sel "//a[b='three']" "a2"
sel "//list[item='D']" "l2"
sel "//*[.='pc']" "c1"
sel "//dir[.='~/.fonts']" "dir1"
sel "//dir[text()=' ~/.fonts ']" "dir2"
sel "//e[.='']" "e1 e2"
sel "//e[text()='']" ""
sel "//item['D'=.]" "i4"
sel "/r/*[p:d='']" "c1"

echo "== and, or, not(), parentheses"
sel "//a[b='x' or @id='1']" "a1 a4"
sel "//a[@id='2' and b='two']" "a2"
sel "//a[@id='2' and not(b='two')]" ""
sel "//a[not(@x)]" "a2 a3 a4"
sel "//a[not(not(@x))]" "a1"
sel "//a[(@id='1' or @id='2') and not(@x)]" "a2"
sel "//a[@id='1' or @id='2' and @x]" "a1"
sel "//a[(@id='1' or @id='2') and @x]" "a1"
sel "//item[@lang='en' and .='E' or @n='i2']" "i2 i5"
sel "//a[not(@id='1' or @id='2')][last()]" "a4"
sel "//*[not(@k)][@lang][2]" "i3"
[ -n "$peer" ] && echo "not compared with xmlstarlet, which does not take them:$peer_note"

echo "== names as the tool reads them: the root's default namespace, --no-ns"
printf '<config xmlns="urn:r" xmlns:p="urn:p">\n  <net name="lan"/>\n  <p:net name="x"/>\n  <net/>\n</config>\n' >ns.xml
check "an unprefixed step in the root's default namespace" 0 "/config/net[1]\n" "" \
    find ns.xml "//net[@name='lan']"
check "'*' in any namespace" 0 "/config/p:net\n/config/net[2]\n" "" find ns.xml "/config/*[not(@name='lan')]"
check "{uri}local with a test" 0 "/config/net[2]\n" "" find ns.xml "/{urn:r}config/{urn:r}net[not(@name)]"
check "--no-ns: names as written" 0 "/config/p:net\n" "" find --no-ns ns.xml "//p:net[@name='x']"
check "--no-ns: the declarations are attributes" 0 "/config\n" "" \
    find --no-ns ns.xml "/config[@xmlns='urn:r' and @xmlns:p]"
check "--no-ns: positions among all children" 0 "/config/p:net\n" "" find --no-ns ns.xml '/config/*[2]'

# refused PATTERN PATH: exit 2, nothing printed, the message matching.
refused() {
    check "refused: $2" 2 "" "$1" find doc.xml "$2"
}

echo "== outside the subset: refused, the part named"
functions="count\\(\\): functions other than last\\(\\), not\\(\\) and text\\(\\) are not supported"
refused "^tagtree: '//a\\[count\\(b\\)=1\\]': $functions" "//a[count(b)=1]"
refused "position\\(\\): functions other than" "//a[position()=1]"
refused "contains\\(\\): functions other than" "//a[contains(., 'x')]"
refused "!=: comparisons other than = are not supported" "//a[@id!='1']"
refused "<: comparisons other than =" "//a[@id<2]"
refused ">=: comparisons other than =" "//a[@id>=2]"
refused "\\|: unions of paths are not supported" "//a|//b"
refused "\\.\\.: steps other than names" "/r/a/.."
refused "@: an attribute is not an element" "/r/a/@id"
refused "text\\(\\): steps other than names" "/r/a/text()"
refused "child::: axes are not supported" "/child::r"
refused "/: paths inside a test are not supported" "//a[b/c='x']"
refused "\\[: a test inside a test is not supported" "//a[b[1]='x']"
refused "\\+: arithmetic is not supported" "//a[@id+1]"
refused "\\*: arithmetic is not supported" "//a[@id*2]"
refused "div: arithmetic is not supported" "//a[@id div 2]"
refused "\\$: variables are not supported" "//a[\$v]"
refused "\\.\\.: the parent step is not supported" "//a[..='x']"
refused "@\\*: a test of any attribute is not supported" "//a[@*]"
refused "text\\(\\) alone is not supported" "//a[text()]"
refused "last\\(\\) takes no argument" "//a[last(1)]"
refused "=: comparisons with anything but a text in quotes" "//a[@id=@x]"
refused "is not an element name or a path like.*\\[k\\] and \\[last\\(\\)\\] stand alone" \
    "//a[1 and @x]"
refused "is not an element name or a path like.*without its '\\]'" "/r/a[@id='1'"
refused "is not an element name or a path like.*without its closing '" "/r/a[@id='1]"
refused "is not an element name or a path like.*'\\(' without its '\\)'" "//a[(@x]"
refused "is not an element name or a path like.*'\\)' without its '\\('" "//a[@x)]"
refused "is not an element name or a path like.*'and' or 'or' is missing" "//a[@x @id]"
refused "is not an element name or a path like.*a test is missing" "//a[]"
refused "is not an element name or a path like.*a test is missing" "//a[@x and]"
refused "is not an element name or a path like.*without a text in quotes" "//a[@id=]"
refused "is not an element name or a path like.*\\[name\\] alone tests nothing" "//a[b]"
refused "is not an element name or a path like.*a step is empty" "/r/a/"
refused "is not an element name or a path like.*a step is empty" "/r///a"
refused "is not an element name or a path like.*cannot follow a step" "/r/a x"
refused "is not an element name or a path like.*not UTF-8" "$(printf '//a[.=\047\377\047]')"
refused "at most 32 different texts" \
    "//a[$(i=0; while [ $i -lt 33 ]; do printf ".='%s' or " $i; i=$((i + 1)); done).='']"

echo "== nesting that follows the argument, not the stack"
# A script line has no length limit: a million nested not(), and as many
# parentheses, read and matched without recursion.
awk 'BEGIN {
    n = 1000000
    printf "set \"//a["
    for (i = 0; i < n; i++) printf "not("
    printf "@x"
    for (i = 0; i < n; i++) printf ")"
    print "]\" hit yes"
    printf "set \"//a["
    for (i = 0; i < n; i++) printf "("
    printf "@id=\0473\047"
    for (i = 0; i < n; i++) printf ")"
    print "]\" hit yes"
}' >deep.script
check "a million not() and a million parentheses" 0 "" "" apply -o edited.xml doc.xml deep.script
run_tool get --all edited.xml '//a[@hit]' n >out 2>err
check_file "the elements they name" out "a1\na3\n"
check "a million (unclosed" 2 "" "'\\(' without its '\\)'" \
    find doc.xml "//a[$(awk 'BEGIN { for (i = 0; i < 30000; i++) printf "(" }')@x]"

finish
