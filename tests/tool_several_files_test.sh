#!/bin/sh
# SPDX-License-Identifier: MIT
# find and get over several files: the element given with -e, each result
# line prefixed with its file's name as grep -H does, the statuses grep
# gives, and the old form told apart from a list of files.
#   tool_several_files_test.sh PATH-TO-TAGTREE
. "$(dirname "$0")/support/tool_check.sh"

printf '<busconfig>\n  <policy user="root">\n    <allow own="a"/>\n  </policy>\n</busconfig>\n' >a.conf
printf '<busconfig>\n  <policy>\n    <allow own="b"/>\n    <allow send="x">t</allow>\n  </policy>\n</busconfig>\n' >b.conf
printf '<other/>\n' >c.conf

echo "== results prefixed with their files"
check "find" 0 'a.conf:/busconfig/policy/allow\nb.conf:/busconfig/policy/allow[1]\nb.conf:/busconfig/policy/allow[2]\tt\n' "" \
    find -e allow a.conf b.conf
check "find with a test" 0 'a.conf:/busconfig/policy/allow\nb.conf:/busconfig/policy/allow[1]\n' "" \
    find -e allow --where own a.conf b.conf c.conf
check "find --count" 0 'a.conf:1\nb.conf:2\nc.conf:0\n' "" find --count -e allow a.conf b.conf c.conf
check "get, an attribute" 0 'a.conf:a\nb.conf:b\n' "" get -e allow --attr own a.conf b.conf
check "get, a value" 0 'b.conf:t\n' "^tagtree: a.conf: no element allow with send$" \
    get -e allow --where send a.conf b.conf
check "get --all" 0 'b.conf:\nb.conf:t\n' "" get --all -e allow b.conf -H
check "one file, no prefix" 0 'a\n' "" get -e allow --attr own a.conf
check "one file with -H" 0 'a.conf:a\n' "" get -H -e allow --attr own a.conf
check_stdin a.conf "standard input named as grep names it" 0 '(standard input):a\nb.conf:b\n' "" \
    get -e allow --attr own - b.conf
check "-0: the name ended by NUL" 0 'a.conf\000a\000b.conf\000b\000' "" \
    get -0 -e allow --attr own a.conf b.conf

echo "== the status of several files"
check "a file without a match" 0 'a.conf:root\n' "b.conf: /busconfig/policy has no attribute user" \
    get -e policy --attr user a.conf b.conf
check "no file matches" 1 "" "" find -e nothing a.conf b.conf
check "a file that cannot be read" 2 'a.conf:/busconfig/policy/allow\n' "missing.conf" \
    find -e allow a.conf missing.conf
check "a wrong element, said once" 2 "" "^tagtree: '//allow\\[' " find -e '//allow[' a.conf b.conf
n=$(grep -c "is not an element name" err)
[ "$n" = 1 ] && echo "ok: said once" || fail "the wrong element said $n times"

echo "== the form with one file"
check "an element that names a file" 2 "" \
    "a.conf: no element b.conf, which names a file: to search several files, give the element first, with -e" \
    find a.conf b.conf allow own
check "the same for get" 2 "" "a.conf: no element b.conf, which names a file" get a.conf b.conf
check "an element that matches is one, file or not" 0 '/other\n' "" find c.conf other
check "--attr without -e" 2 "" "--attr goes with -e ELEMENT" get --attr own a.conf allow
check "-H without -e" 2 "" "-H goes with -e ELEMENT" find -H a.conf allow
check "-e without a file" 2 "" "'find -e' needs a FILE" find -e allow

finish
