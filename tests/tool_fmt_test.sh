#!/bin/sh
# SPDX-License-Identifier: MIT
# fmt keeps the data: on a bounded sample of the XML documents under
# /usr/share, the data of the output (read by Python's minidom) equals that
# of the input, and formatting the output again gives the same bytes.
#   tool_fmt_test.sh PATH-TO-TAGTREE
support=$(cd "$(dirname "$0")/support" && pwd)
. "$support/tool_check.sh"
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
if [ -z "$python" ]; then
    echo "skipped: the comparison needs python3 (scripts/packages.sh installs it)"
    exit 77
fi

# same_data DESCRIPTION IN OUT: the data of both, as minidom reads them.
same_data() {
    "$python" "$support/xml_data.py" "$2" >data.in 2>data.err || return 2
    "$python" "$support/xml_data.py" "$3" >data.out 2>>data.err || return 1
    cmp -s data.in data.out
}

echo "== documents of every kind of content"
printf '<?xml version="1.0"?>\n<!-- head -->\n<!DOCTYPE r [<!ENTITY e "E">]>\n<r a="&#10;x"><b>  t  </b><c><d/>text<e/></c><f><![CDATA[ <x> ]]></f><?pi data?><g xml:space="preserve"> <h/> </g><i>&e;</i><j>&#32;<k/></j></r>\n<!-- tail -->' >kinds.xml
check "re-indented, data as it stands" 0 \
    '<?xml version="1.0"?>\n<!-- head -->\n<!DOCTYPE r [<!ENTITY e "E">]>\n<r a="&#10;x">\n  <b>  t  </b>\n  <c><d/>text<e/></c>\n  <f><![CDATA[ <x> ]]></f>\n  <?pi data?>\n  <g xml:space="preserve"> <h/> </g>\n  <i>&e;</i>\n  <j>&#32;<k/></j>\n</r>\n<!-- tail -->\n' "" \
    fmt kinds.xml
printf '<r>\r\n<a>\r\n<b/>\r\n</a>\r\n</r>\r\n' >crlf.xml
check "line ends as the document's" 0 '<r>\r\n  <a>\r\n    <b/>\r\n  </a>\r\n</r>\r\n' "" fmt crlf.xml
printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n<r><a>caf\351</a></r>' >latin1.xml
check "another encoding, its bytes kept" 0 \
    '<?xml version="1.0" encoding="ISO-8859-1"?>\n<r>\n  <a>caf\351</a>\n</r>\n' "" fmt latin1.xml

echo "== a million levels, in every command"
"$python" -c 'n = 10**6; print("<a>" * n + "<b>x</b>" + "</a>" * n)' >deep.xml
check "check" 0 "deep.xml: well-formed\n" "" check deep.xml
check "get" 0 "x\n" "" get deep.xml b
check "find --count" 0 "1000000\n" "" find --count deep.xml a
check "set" 0 "" "" set deep.xml b k v
check "the edit read back" 0 "v\n" "" get deep.xml b k
check "rm" 0 "" "" rm deep.xml b
check "add" 0 "" "" add --text y deep.xml a c
run_tool fmt deep.xml >deep-fmt.xml 2>err
if [ $? = 0 ] && [ ! -s err ] && [ "$(wc -c <deep-fmt.xml)" -lt 8000000 ]; then
    echo "ok: fmt lays out the first levels and keeps the rest: $(wc -c <deep-fmt.xml) bytes"
else
    fail "fmt of a million levels: $(head -c 200 err)"
fi
check "fmt --tree refuses a layout of terabytes" 2 "" \
    "deep.xml: the library's layout would take more than [0-9]+ MB of indentation" fmt --tree deep.xml
rm -f deep.xml deep-fmt.xml

echo "== a sample of /usr/share"
# Every fifth document of a sorted list, up to sixty, none over 1 MB, and
# no more than a minute: the survey is bounded whatever the machine holds.
find /usr/share -type f \( -name '*.xml' -o -name '*.svg' -o -name '*.xsd' -o -name '*.xsl' \
    -o -name '*.gir' -o -name '*.ui' -o -name '*.its' \) -size -1024k 2>/dev/null |
    LC_ALL=C sort | awk 'NR % 5 == 1' | head -n 60 >sample.txt
tried=0 kept=0 started=$(date +%s)
while read -r file; do
    [ $(($(date +%s) - started)) -lt 60 ] || break
    run_tool fmt "$file" >once.xml 2>/dev/null || continue # not read by the library
    tried=$((tried + 1))
    same_data "$file" "$file" once.xml
    case $? in
    0) ;;
    2) continue ;; # minidom does not read it (an external entity, say)
    *) fail "fmt changed the data of $file"; diff data.in data.out | head -5; continue ;;
    esac
    run_tool fmt once.xml >twice.xml 2>/dev/null
    if cmp -s once.xml twice.xml; then
        kept=$((kept + 1))
    else
        fail "fmt twice differs from fmt once on $file"
    fi
done <sample.txt
if [ "$tried" = 0 ]; then
    echo "skipped: no document under /usr/share that the library reads"
else
    echo "ok: $kept of $tried documents kept their data and formatted to a fixed point"
fi

finish
