#!/bin/sh
# SPDX-License-Identifier: MIT
# What the tool says when it cannot do what it was asked: where the fault
# lies (the script's line, the file, the element) and what to do, with
# the exit status a script can tell it by.
#   tool_messages_test.sh PATH-TO-TAGTREE
. "$(dirname "$0")/support/tool_check.sh"

doc='<r>\n  <a x="1" mode="m"/>\n  <b>t</b>\n</r>\n'
# shellcheck disable=SC2059
printf -- "$doc" >f.xml
bad=$(printf 'x=\377')

echo "== a script's line"
printf 'set a x 2\nrm //a[\n' >path.txt
check "a path that does not read" 2 "" "^tagtree: path.txt:2: '//a\\[' " apply f.xml path.txt
printf 'set a x 2\nrm --where "%s" a\n' "$bad" >test.txt
check "a test that is not UTF-8" 2 "" "^tagtree: test.txt:2: .*not UTF-8" apply f.xml test.txt

echo "== a test that is not UTF-8 is a usage error"
check "--where" 2 "" "the test 'x=.*' is not UTF-8" get --where "$bad" f.xml a
check "find's TEST" 2 "" "the test 'x=.*' is not UTF-8" find f.xml a "$bad"
check "an edit's --where" 2 "" "the test 'x=.*' is not UTF-8" rm --where "$bad" f.xml a

echo "== the number of arguments"
check "an option after the operands" 2 "" \
    "wrong number of arguments for 'set': '--dry-run' is one too many \\(options go before the operands\\)" \
    set f.xml a x 1 --dry-run
check "an operand too many" 2 "" "wrong number of arguments for 'rm': 'y' is one too many$" \
    rm f.xml a x y
check "too few" 2 "" "wrong number of arguments for 'get': 1 given, 2 needed" get f.xml
check "no value" 2 "" "wrong number of arguments for 'set': no VALUE given" set f.xml a x
printf 'set a x\n' >short.txt
check "too few on a script's line" 2 "" "short.txt:1: wrong number of arguments for 'set': 2 given, 3 needed" \
    apply f.xml short.txt

finish
