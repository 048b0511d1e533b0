#!/bin/sh
# SPDX-License-Identifier: MIT
# --changed-status: an edit that changes the file exits 0, one that leaves
# every byte as it was exits 3, whether it saves in place, writes with -o
# or shows a dry run, for every edit and apply; without the option both
# exit 0, and errors keep their own status.
#   tool_changed_status_test.sh PATH-TO-TAGTREE
. "$(dirname "$0")/support/tool_check.sh"

doc='<r>\n  <a x="1"/>\n  <b>t</b>\n</r>\n'
printf 'set a x 1\nset-text b t\n' >same.txt
printf 'set a x 1\nset a x 2\n' >other.txt

# status DESCRIPTION WANT ARGUMENT...: on a fresh f.xml, the command with
# --changed-status in place, with -o and with --dry-run exits WANT, the
# file changed in place exactly when WANT is 0; without the option it
# exits 0.
status() {
    description=$1 want=$2
    shift 2
    command=$1
    shift
    for how in "" "-o out.xml" --dry-run; do
        # shellcheck disable=SC2059
        printf -- "$doc" >f.xml
        cp f.xml before.xml
        # shellcheck disable=SC2086
        run_tool "$command" --changed-status $how "$@" >out 2>err
        got=$?
        problem=
        [ "$got" = "$want" ] || problem="exit status $got, expected $want"
        if [ -z "$how" ] && cmp -s f.xml before.xml; then changed=no; else changed=yes; fi
        if [ -z "$how" ] && { { [ "$want" = 0 ] && [ "$changed" = no ]; } ||
            { [ "$want" = 3 ] && [ "$changed" = yes ]; }; }; then
            problem="$problem; the file changed=$changed"
        fi
        if [ -n "$problem" ]; then
            fail "$description ${how:-in place}: $problem"
            sed 's/^/    /' err
        else
            echo "ok: $description ${how:-in place}"
        fi
    done
    # shellcheck disable=SC2059
    printf -- "$doc" >f.xml
    run_tool "$command" "$@" >out 2>err
    got=$?
    if [ "$got" = 0 ]; then echo "ok: $description, without the option"; else
        fail "$description, without the option: exit status $got"; fi
}

status "set to another value" 0 set f.xml a x 2
status "set to the same value" 3 set f.xml a x 1
status "set-text, the same text" 3 set-text f.xml b t
status "set-text, another text" 0 set-text f.xml b u
status "rm" 0 rm f.xml b
status "add" 0 add f.xml r c
status "apply, nothing changed" 3 apply f.xml same.txt
status "apply, a value changed back and forth" 0 apply f.xml other.txt
status "a rewrite that changes nothing" 3 set --rewrite f.xml a x 1

# shellcheck disable=SC2059
printf -- "$doc" >f.xml
check "no element: still 1" 1 "" "no element c" set --changed-status f.xml c x 1
check "a refusal: still 2" 2 "" "root element cannot be removed" rm --changed-status f.xml r
check "not for the reading commands" 2 "" "unknown option '--changed-status'" \
    get --changed-status f.xml a
printf 'set --changed-status a x 1\n' >line.txt
check "not on a script's line" 2 "" "line.txt:1: option '--changed-status' goes on the command line" \
    apply f.xml line.txt

finish
