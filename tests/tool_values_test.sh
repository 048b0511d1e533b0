#!/bin/sh
# SPDX-License-Identifier: MIT
# Values as XML defines them: get prints what xmlstarlet (libxml2's
# XPath string value) prints for the same documents, and find, -0,
# --stored and --count show them.
#   tool_values_test.sh PATH-TO-TAGTREE
. "$(dirname "$0")/support/tool_check.sh"
if ! command -v xmlstarlet >/dev/null; then
    echo "skipped: the comparison needs xmlstarlet (scripts/packages.sh installs it)"
    exit 77
fi

printf '<?xml version="1.0"?>
<!DOCTYPE r [
  <!ENTITY co "Example &#38;#38; Co">
  <!ENTITY nl "&#10;">
]>
<r xmlns:p="urn:p" xmlns:q="urn:q">
  <url>http://h/?a=1&amp;b=2</url>
  <pw> s3cret </pw>
  <cmd>echo <![CDATA[a<b]]> done</cmd>
  <cdata><![CDATA[  x ]]]]><![CDATA[> y  ]]></cdata>
  <multi>line one
    line two</multi>
  <crlf>one\r\ntwo\rthree</crlf>
  <refs>&#65;&#x42;&lt;&gt;&quot;&apos;&#13;</refs>
  <ent>&co;</ent>
  <ent2>a&nl;b</ent2>
  <empty></empty>
  <bare/>
  <blank>   </blank>
  <utf>caf\303\251 \342\230\272 \360\235\204\236</utf>
  <nsattr p:v="pv" q:v="qv" v="plain" xml:lang="en"/>
  <attrs a="x&#10;y" b="x
y\tz" c="  sp  " d="t&#9;t" e="&co;" f="&lt;&amp;&gt;&quot;"/>
  <p:item>prefixed</p:item>
</r>
' >doc.xml

# same DESCRIPTION XPATH TAGTREE-ARGUMENT...: get prints what xmlstarlet does.
same() {
    description=$1 xpath=$2
    shift 2
    xmlstarlet sel -T -N p=urn:p -N q=urn:q -t -v "$xpath" -n doc.xml >expected 2>/dev/null
    run_tool get doc.xml "$@" >out 2>err
    if [ $? = 0 ] && cmp -s out expected && [ ! -s err ]; then
        echo "ok: $description"
    else
        fail "$description"
        echo "  tagtree:"; od -c out | sed 's/^/    /'
        echo "  xmlstarlet:"; od -c expected | sed 's/^/    /'
        sed 's/^/    /' err
    fi
}

echo "== element values against xmlstarlet"
same "references resolved" /r/url url
same "white space kept" /r/pw pw
same "CDATA as it stands, between text" /r/cmd cmd
same "CDATA sections that hold ]]> between them" /r/cdata cdata
same "lines and their indentation kept" /r/multi multi
same "CR LF and CR read as line feeds" /r/crlf crlf
same "character references, a carriage return among them" /r/refs refs
same "an entity of the internal subset" /r/ent ent
same "an entity holding a line feed" /r/ent2 ent2
same "no text" /r/empty empty
same "an empty-element tag" /r/bare bare
same "only white space" /r/blank blank
same "characters beyond ASCII and the BMP" /r/utf utf
same "a prefixed element" /r/p:item p:item
same "a step by namespace name" /r/p:item '/r/{urn:p}item'

echo "== attribute values against xmlstarlet"
same "a prefixed attribute" /r/nsattr/@p:v nsattr p:v
same "an attribute by {uri}local" /r/nsattr/@q:v nsattr '{urn:q}v'
same "an attribute by uri*local" /r/nsattr/@q:v nsattr 'urn:q*v'
same "an unprefixed attribute beside prefixed ones" /r/nsattr/@v nsattr v
same "the xml prefix" /r/nsattr/@xml:lang nsattr xml:lang
same "a line feed reference kept" /r/attrs/@a attrs a
same "raw line breaks and tabs normalized to spaces" /r/attrs/@b attrs b
same "spaces kept" /r/attrs/@c attrs c
same "a tab reference kept" /r/attrs/@d attrs d
same "an entity in a value" /r/attrs/@e attrs e
same "markup references" /r/attrs/@f attrs f

echo "== values for machines"
check "-0 ends each value with NUL" 0 ' s3cret \000' "" get -0 doc.xml pw
check "--all -0 keeps line feeds inside" 0 'line one\n    line two\000' "" get --all -0 doc.xml multi
check "--stored: the library's stripped text" 0 's3cret\n' "" get --stored doc.xml pw
check "--stored: one line feed between pieces" 0 'http://h/?a=1\n&\nb=2\n' "" \
    get --stored doc.xml url
check "find shows the value, escaped" 0 '/r/multi\tline one\\n    line two\n' "" find doc.xml multi
check "find -0: path, tab, value as it is" 0 '/r/pw\t s3cret \000' "" find -0 doc.xml pw
printf '<r><n/><m><n/></m></r>' >count.xml
check "find --count" 0 '2\n' "" find --count count.xml n
check "find --count of nothing is status 1" 1 '0\n' "" find --count doc.xml nothing
check "find leaves out the white space between child elements" 0 '/r\n' "" find doc.xml r
printf '<r><a>x<b>y</b>z</a></r>' >mixed.xml
check "text around child elements: the pieces directly inside" 0 'xz\n' "" get mixed.xml a
check "find --where" 0 '/r/nsattr\n' "" find --where v=plain doc.xml nsattr

echo "== UTF-16, read by every reading command"
if printf '<?xml version="1.0" encoding="UTF-16"?>\n<r a="\303\251"><t>caf\303\251</t></r>' |
    iconv -f UTF-8 -t UTF-16 >utf16.xml 2>/dev/null; then
    check "get" 0 'caf\303\251\n' "" get utf16.xml t
    check "get an attribute" 0 '\303\251\n' "" get utf16.xml r a
    check "find" 0 '/r/t\tcaf\303\251\n' "" find utf16.xml t
    check "check" 0 'utf16.xml: well-formed\n' "" check utf16.xml
    check "fmt, as UTF-8" 0 '\357\273\277<?xml version="1.0" encoding="UTF-8" ?>\n<r a="\303\251">\n  <t>caf\303\251</t>\n</r>\n' "" \
        fmt utf16.xml
    cp utf16.xml kept.xml
    check "an edit is refused, in one message" 2 "" "is in UTF-16, which the tool reads but does not edit" \
        set utf16.xml r a x
    check_same "the UTF-16 file untouched" kept.xml utf16.xml
    printf '\377\376<\000r\000>\000<\000/\000x\000>\000' >bad16.xml
    check "a UTF-16 document that is not well-formed" 2 "" "bad16.xml:1:[0-9]+: mismatched tag" \
        get bad16.xml r
else
    echo "skipped: UTF-16 (iconv cannot write it)"
fi

finish
