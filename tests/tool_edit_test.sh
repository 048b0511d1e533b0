#!/bin/sh
# SPDX-License-Identifier: MIT
# The tagtree tool's edits end to end: each edit changes only its own bytes
# on a table of real-world-looking files, every refusal leaves the file as
# it was, and a save keeps the file's owner, mode, extended attributes and
# links.
#   tool_edit_test.sh PATH-TO-TAGTREE
. "$(dirname "$0")/support/tool_check.sh"

# edit DESCRIPTION BEFORE AFTER ARGUMENT...: BEFORE and AFTER are printf
# formats of the whole file; the edit (on doc.xml) must succeed silently
# and leave exactly AFTER.
edit() {
    description=$1
    # shellcheck disable=SC2059
    printf -- "$2" >doc.xml
    after=$3
    shift 3
    check "$description" 0 "" "" "$@"
    check_file "$description: the bytes" doc.xml "$after"
}

# refused DESCRIPTION STATUS STDERR-PATTERN BEFORE ARGUMENT...: the command
# fails with STATUS and the message, and doc.xml keeps every byte.
refused() {
    description=$1 want=$2 pattern=$3
    # shellcheck disable=SC2059
    printf -- "$4" >doc.xml
    cp doc.xml kept.xml
    shift 4
    check "$description" "$want" "" "$pattern" "$@"
    check_same "$description: file untouched" kept.xml doc.xml
}

echo "== set: only the value's bytes change"
edit "declaration, comment and CRLF lines kept" \
    '<?xml version="1.0" encoding="utf-8"?>\r\n<!-- keep  me -->\r\n<a>\r\n  <b x="1"/>\r\n</a>\r\n' \
    '<?xml version="1.0" encoding="utf-8"?>\r\n<!-- keep  me -->\r\n<a>\r\n  <b x="2"/>\r\n</a>\r\n' \
    set doc.xml b x 2
edit "DOCTYPE, entity and character references, CDATA kept" \
    '<!DOCTYPE a [<!ENTITY e "E">]>\n<a v="&#10;&e;">don&apos;t &e; <![CDATA[<x>]]><b y="1"/></a>\n' \
    '<!DOCTYPE a [<!ENTITY e "E">]>\n<a v="&#10;&e;">don&apos;t &e; <![CDATA[<x>]]><b y="two"/></a>\n' \
    set doc.xml b y two
edit "prefix declarations and QName values kept" \
    '<s:schema xmlns:s="urn:s"><s:e name="n" type="s:integer" s:n="1"/></s:schema>' \
    '<s:schema xmlns:s="urn:s"><s:e name="n" type="s:integer" s:n="2"/></s:schema>' \
    set doc.xml s:e s:n 2
edit "a namespaced attribute by uri*local" \
    '<r xmlns:p="urn:p"><e p:n="1"/></r>' '<r xmlns:p="urn:p"><e p:n="2"/></r>' \
    set doc.xml e 'urn:p*n' 2
edit "the quote style kept, the value escaped for it" \
    "<a><b x='1'/></a>" "<a><b x='it&apos;s \"&amp;\" &lt;'/></a>" set doc.xml b x "it's \"&\" <"
edit "a new attribute after the last, line breaks as references" \
    '<a>\n\t<b\n\t   x="1" />\n</a>' '<a>\n\t<b\n\t   x="1" y="l1&#10;l2&#9;" />\n</a>' \
    set doc.xml b y 'l1
l2	'
edit "a new attribute on a bare tag" '<a/>' '<a k="v"/>' set doc.xml a k v
edit "a new prefixed attribute, the prefix declared above" \
    '<r xmlns:p="urn:p"><e/></r>' '<r xmlns:p="urn:p"><e p:n="1"/></r>' set doc.xml e p:n 1
edit "by path" '<r><n/><n/></r>' '<r><n/><n v="1"/></r>' set doc.xml '/r/n[2]' v 1
edit "a namespace name holding the separator, split at its last" \
    '<r xmlns:p="urn:a*b"><e/></r>' '<r xmlns:p="urn:a*b"><e p:new="3"/></r>' \
    set doc.xml e 'urn:a*b*new' 3
edit "{uri}local, the namespace name holding the separator" \
    '<r xmlns:p="urn:a*b"><e p:n="1"/></r>' '<r xmlns:p="urn:a*b"><e p:n="2"/></r>' \
    set doc.xml e '{urn:a*b}n' 2
edit "--where picks the element" '<r><n/><n id="b"/></r>' '<r><n/><n id="b" v="1"/></r>' \
    set --where id=b doc.xml n v 1
edit "--where with prefix:local" '<r xmlns:p="urn:p"><e p:n="1"/><e p:n="2"/></r>' \
    '<r xmlns:p="urn:p"><e p:n="1"/><e p:n="2" v="x"/></r>' set doc.xml e --where p:n=2 v x
edit "--all edits every match" '<a><b/><c><b x="1"/></c></a>' \
    '<a><b x="2"/><c><b x="2"/></c></a>' set --all doc.xml b x 2
edit "--no-ns edits a declaration" '<a xmlns="urn:a"/>' '<a xmlns="urn:b"/>' \
    set --no-ns doc.xml a xmlns urn:b
edit "--no-ns on a file that never read namespace-aware" '<a x="1"><p:b/></a>' \
    '<a x="2"><p:b/></a>' set --no-ns doc.xml a x 2
edit "non-ASCII UTF-8 kept and written" '<a n="é">ü</a>' '<a n="ñ">ü</a>' set doc.xml a n ñ

echo "== set-text, rm, add"
edit "set-text on a bare tag with a prefix" '<p:a xmlns:p="u"/>' '<p:a xmlns:p="u">a &lt; b</p:a>' \
    set-text doc.xml p:a 'a < b'
edit "set-text replaces CDATA and references" '<a>\r\n<b>x &amp; <![CDATA[y]]></b>\r\n</a>' \
    '<a>\r\n<b>]]&gt;</b>\r\n</a>' set-text doc.xml b ']]>'
edit "rm takes the element's own line" '<a>\r\n  <b>\r\n    <c/>\r\n  </b>\r\n  <d/>\r\n</a>' \
    '<a>\r\n  <d/>\r\n</a>' rm doc.xml b
edit "rm of an element sharing its line" '<a><b/><c/></a>' '<a><c/></a>' rm doc.xml b
edit "rm --all, nested matches" '<a><b><b/></b><b/>t</a>' '<a>t</a>' rm --all doc.xml b
edit "rm an attribute with the space before it" '<a x="1"  y="2"/>' '<a  y="2"/>' rm doc.xml a x
edit "add after the last child, indented like it" '<a>\n    <b/>\n    <b/>\n</a>\n' \
    '<a>\n    <b/>\n    <b/>\n    <c k="v&amp;" j="2">t</c>\n</a>\n' \
    add --text t doc.xml a c 'k=v&' j=2
edit "add into a bare tag, a tab deeper" '<r>\n\t<a/>\n</r>' '<r>\n\t<a>\n\t\t<b/>\n\t</a>\n</r>' \
    add doc.xml a b
edit "add into text, which stays the value" '<r>\r\n  <a>x</a>\r\n</r>' \
    '<r>\r\n  <a>x<b/></a>\r\n</r>' add doc.xml a b
edit "add into a bare tag, CRLF lines" '<r>\r\n  <a/>\r\n</r>' \
    '<r>\r\n  <a>\r\n    <b/>\r\n  </a>\r\n</r>' add doc.xml a b
edit "add before an end tag on its own line" '<r>\n  <a>\n  </a>\n</r>' \
    '<r>\n  <a>\n    <b/>\n  </a>\n</r>' add doc.xml a b
edit "add a prefixed element" '<r xmlns:p="urn:p"/>' '<r xmlns:p="urn:p">\n  <p:e/>\n</r>' \
    add doc.xml r p:e
printf '<r><a/></r>' >doc.xml
check "add, then" 0 "" "" add doc.xml a --text t b
check "the added element reads back" 0 "/r/a/b\tt\n" "" find doc.xml b
check "rm: no such attribute is status 1" 1 "" "no element a has attribute z; file left" \
    rm doc.xml a z
check "rm: no such element is status 1" 1 "" "no element z; file left" rm doc.xml z

echo "== refused: status 2, the file untouched"
doc='<a xmlns="urn:a"><b x="1"/><c>t<d/>u</c></a>'
refused "a name with a space" 2 "attribute name 'a b' holds a character" "$doc" set doc.xml b 'a b' 1
refused "an empty name" 2 "attribute name '' is empty" "$doc" set doc.xml b '' 1
refused "a name starting with a digit" 2 "'1x' does not start" "$doc" set doc.xml b 1x 1
refused "an undeclared prefix" 2 "the prefix of p:x is not declared there" "$doc" set doc.xml b p:x 1
refused "an undeclared prefix read plainly" 2 "no longer read namespace-aware" "$doc" \
    set --no-ns doc.xml b p:x 1
refused "a second xmlns" 2 "xmlns is a namespace declaration" "$doc" set doc.xml b xmlns urn:b
refused "a value that is not UTF-8" 2 "the new value is not UTF-8" "$doc" \
    set doc.xml b x "$(printf '\351')"
refused "a value with U+0001" 2 "control character" "$doc" set doc.xml b x "$(printf 'a\001')"
refused "text with U+0001" 2 "control character" "$doc" set-text doc.xml b "$(printf '\001')"
refused "an element name that is no name" 2 "element name '1e'" "$doc" add doc.xml b 1e
refused "a character beyond U+FFFF, no name character for expat" 2 \
    "element name 'e.*' holds a character that no XML name may hold" "$doc" add doc.xml b "e$(printf '\360\220\200\200')"
refused "two colons, read namespace-aware" 2 "is not a name read namespace-aware" "$doc" \
    set doc.xml b 'p:q:r' 1
refused "a new element's attribute name that is no name" 2 "attribute name '1bad' does not start" \
    "$doc" add doc.xml b new 1bad=v
refused "a duplicate attribute" 2 "^tagtree: doc.xml:1: /a/b: attribute k is given twice" "$doc" \
    add doc.xml b e k=1 k=2
refused "ATTR=VALUE without =" 2 "is not ATTR=VALUE" "$doc" add doc.xml b e k
refused "the root cannot be removed" 2 "the root element cannot be removed" "$doc" rm doc.xml a
refused "set-text around child elements" 2 "around which its text is split.*--rewrite" "$doc" \
    set-text doc.xml c new
refused "set-text over a comment" 2 "holds a comment" '<a>x<!-- y --></a>' set-text doc.xml a z
refused "another encoding" 2 "not in UTF-8 or ASCII.*--rewrite" \
    '<?xml version="1.0" encoding="ISO-8859-1"?>\n<a x="\351"/>' set doc.xml a x 1
refused "an element from an entity" 2 "/a/b: cannot edit in place, as it comes from an entity reference" \
    '<!DOCTYPE a [<!ENTITY e "<b/>">]><a>&e;</a>' set doc.xml b x 1

echo "== --rewrite: the whole document through the library, with a warning"
printf '<!-- c --><a><c>t<d/>u</c></a>' >doc.xml
check "set-text around children" 0 "" "rewritten whole in the library's layout.*a comment" \
    set-text --rewrite doc.xml c new
check_file "rewritten" doc.xml '<a>\n  <c>new\n    <d></d>\n  </c>\n</a>\n'
printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n<a x="\351"/>' >doc.xml
check "another encoding" 0 "" "rewritten whole" set --rewrite doc.xml a y ü
check_file "rewritten in UTF-8" doc.xml '<a x="é" y="ü"></a>'
printf "<r>t<a/><q>it's \"q\" a>b \177</q><u>http://h/?a=1&amp;b=2</u><v x='a&#10;b'/></r>" >doc.xml
check "text the writer escapes, read back as the reader gives it" 0 "" \
    "rewritten whole.*the form of the text of an element.*line breaks and tabs of an attribute value" \
    set-text --rewrite doc.xml r new
check "its value kept" 0 "it's \"q\" a>b \177\n" "" get doc.xml q
printf '<?xml version="1.0"?>\n<!DOCTYPE r [<!ENTITY e "E">]>\n<!-- c --><r><?p i?><a><![CDATA[x]]>&#65;&e;</a><b/>t</r>' >doc.xml
check "what a rewrite loses, named" 0 "" \
    "the XML declaration, the document type declaration.*, a comment, a processing instruction, a CDATA section, 2 character and entity references, .*and the layout are not kept" \
    set-text --rewrite doc.xml r new

echo "== what the file is"
printf '<a/>' >doc.xml
ln doc.xml other.xml
check "a file with another hard link" 2 "" "has 2 hard links.*--force" set doc.xml a x 1
check "--force edits it" 0 "" "" set --force doc.xml a x 1
check_file "the other link keeps the old contents" other.xml '<a/>'
rm other.xml
chmod 0444 doc.xml
check "a read-only file" 2 "" "read-only; left as it was" set doc.xml a x 2
check "--force edits it" 0 "" "" set --force doc.xml a x 2
check_file "edited" doc.xml '<a x="2"/>'
if [ "$(stat -c %a doc.xml)" = 444 ]; then echo "ok: still read-only"
else fail "the mode changed to $(stat -c %a doc.xml)"; fi
mkdir -p etc/real
printf '<a/>' >etc/real/conf.xml
ln -s real/conf.xml etc/conf.xml
ln -s etc/conf.xml top.xml
check "through two relative links" 0 "" "" set top.xml a x 1
if [ -L top.xml ] && [ -L etc/conf.xml ]; then echo "ok: the links stay links"
else fail "a link was replaced"; fi
check_file "the final target edited" etc/real/conf.xml '<a x="1"/>'

if [ "$(id -u)" != 0 ]; then
    echo "skipped: owner, ACL and extended attributes are checked only when run as root"
elif ! command -v setfattr >/dev/null || ! command -v setfacl >/dev/null; then
    echo "skipped: owner, ACL and extended attributes need setfattr and setfacl (attr, acl)"
else
    echo "== identity kept, as root"
    printf '<a x="1"/>' >id.xml
    chown nobody:nogroup id.xml
    chmod 0640 id.xml
    setfattr -n user.label -v kept id.xml
    setfacl -m u:daemon:r id.xml
    getfacl -c id.xml >acl.before 2>/dev/null
    check "set as root on nobody:nogroup 0640" 0 "" "" set id.xml a x 2
    check_file "edited" id.xml '<a x="2"/>'
    if [ "$(stat -c '%U:%G %a' id.xml)" = "nobody:nogroup 640" ]; then echo "ok: owner, group, mode"
    else fail "owner, group, mode now $(stat -c '%U:%G %a' id.xml)"; fi
    if [ "$(getfattr --only-values -n user.label id.xml 2>/dev/null)" = kept ]; then
        echo "ok: extended attribute"
    else fail "extended attribute lost"; fi
    getfacl -c id.xml >acl.after 2>/dev/null
    check_same "ACL" acl.before acl.after
    # A directory's default ACL must not reach a replaced file that had none.
    mkdir acldir
    printf '<a/>' >acldir/f.xml
    chmod 0600 acldir/f.xml
    setfacl -d -m u:daemon:rw acldir
    check "in a directory with a default ACL" 0 "" "" set acldir/f.xml a x 1
    if getfacl -c acldir/f.xml 2>/dev/null | grep -q daemon; then fail "the ACL was inherited"
    elif [ "$(stat -c %a acldir/f.xml)" != 600 ]; then fail "mode $(stat -c %a acldir/f.xml)"
    else echo "ok: no inherited ACL, mode 0600"; fi
    # A process that may not give a file away still saves it, and says so.
    chmod 0755 .
    mkdir shared && chmod 0777 shared
    printf '<a/>' >shared/f.xml
    chmod 0666 shared/f.xml
    if ! command -v setpriv >/dev/null; then
        echo "skipped: an owner the process cannot keep: setpriv (util-linux) is missing"
    elif ! as_nobody --version >out 2>err; then
        echo "skipped: an owner the process cannot keep: the tool does not run as nobody: $(head -n 1 err)"
    else
        as_nobody set shared/f.xml a x 1 >out 2>err
        status=$?
        if [ "$status" = 0 ] && grep -q "saved, but owned by .* now instead of 0:0" err; then
            echo "ok: an owner the process cannot keep is reported"
        else fail "owner change: status $status, $(cat err)"; fi
        check_file "and the edit is saved" shared/f.xml '<a x="1"/>'
    fi
fi

echo "== a file too large for memory: refused cleanly, nothing touched"
# A sparse file larger than the address space the tool is given; each way
# the tool reads a whole file must refuse it with a message, not abort.
printf '<r><a x="1"/></r>\n' >small.xml
cp small.xml small.before
printf '#!/bin/sh\nulimit -v 400000 && exec "$@"\n' >limited.sh
if ! truncate -s 1G big.xml 2>/dev/null; then
    echo "skipped: too large to read: no sparse file"
elif ! (runner="sh $work/limited.sh $runner" && run_tool --version) >/dev/null 2>&1; then
    echo "skipped: too large to read: the tool does not run in 400 MB of address space (a sanitizer?)"
else
    unlimited=$runner
    runner="sh $work/limited.sh $runner"
    too_large="too large to read into memory$"
    check "get" 2 "" "^tagtree: big.xml: $too_large" get big.xml a
    check "set, the file read for an edit" 2 "" "^tagtree: big.xml: $too_large" set big.xml a x 2
    check_stdin big.xml "set on standard input" 2 "" "^tagtree: standard input: $too_large" \
        set - a x 2
    check "a script" 2 "" "^tagtree: big.xml: $too_large" apply small.xml big.xml
    check "a value file" 2 "" "^tagtree: big.xml: $too_large" set --value-file big.xml small.xml a x
    runner=$unlimited
    [ "$(stat -c %s big.xml)" = 1073741824 ] || fail "big.xml changed"
    check_same "the edited file untouched" small.before small.xml
fi

finish
