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

echo "== what did not match, and what to write instead"
check "a test that fails, on an element there is" 1 "" "^tagtree: f.xml: no element a with mode=zzz and without x; file left as it was$" \
    set --where mode=zzz --where 'x!' f.xml a k v
check "the same for get" 1 "" "^tagtree: f.xml: no element a with mode=zzz$" get --where mode=zzz f.xml a
check "a path without the root" 2 "" "a path starts with '/' and the root element's name, as in /ROOT/r/a \\('tagtree find FILE a'" \
    get f.xml r/a
check "a value that is not UTF-8: the file, the attribute, the element" 2 "" \
    "^tagtree: f.xml: the new value is not UTF-8 \\(attribute x of a\\)$" set f.xml a x "$(printf '\377')"
check "a text that is not UTF-8" 2 "" "^tagtree: f.xml: the new text is not UTF-8 \\(text of b\\)$" \
    set-text f.xml b "$(printf '\377')"

echo "== files that cannot be read or written"
check "a missing file, read" 2 "" "^tagtree: Cannot open 'missing.xml': No such file or directory$" \
    get missing.xml a
check "a missing file, edited: the same words" 2 "" "^tagtree: Cannot open 'missing.xml': No such file or directory$" \
    set missing.xml a x 1
check "-o into a directory that does not exist" 2 "" "^tagtree: Cannot write 'no/such/out.xml': the directory 'no/such' does not exist$" \
    set -o no/such/out.xml f.xml a x 2
chmod 0755 .
mkdir locked
# shellcheck disable=SC2059
printf -- "$doc" >locked/f.xml
chmod 0644 locked/f.xml
edit_as_other=run_tool
if [ "$(id -u)" = 0 ]; then
    chmod 0755 locked
    edit_as_other=as_nobody
    # Root writes any directory: the edit runs as nobody, who must reach
    # the tool (and its runner's files) from here.
    as_nobody --version >/dev/null 2>&1 || edit_as_other=
else
    chmod 0555 locked
fi
if [ -z "$edit_as_other" ]; then
    echo "skipped: a directory root cannot write needs another user, and the tool does not run as nobody here"
else
    $edit_as_other set locked/f.xml a x 2 >out 2>err </dev/null
    status=$?
    if [ "$status" = 2 ] && grep -q "Cannot replace 'locked/f.xml': the directory 'locked' is not writable" err &&
        ! grep -q -- "--force" err; then
        echo "ok: a file in a directory the user cannot write: said before --force is offered"
    else
        fail "a file in a directory the user cannot write: status $status"
        sed 's/^/    /' err
    fi
    $edit_as_other set --force locked/f.xml a x 2 >out 2>err </dev/null
    if grep -q "the directory 'locked' is not writable" err; then
        echo "ok: --force does not help there, and the message says why"
    else
        fail "--force in a directory the user cannot write"
        sed 's/^/    /' err
    fi
fi
chmod 0755 locked
if [ "$(id -u)" != 0 ]; then
    chmod 0444 locked/f.xml
    check "a read-only file in a writable directory: --force helps" 2 "" "read-only; left as it was \\(--force" \
        set locked/f.xml a x 2
fi

finish
