#!/bin/sh
# SPDX-License-Identifier: MIT
# Dry runs: the diff printed is the change the edit makes, and nothing more.
# Each case's diff, applied with patch to the document, gives what -o
# writes; an edit that changes nothing prints no diff.
#   tool_dry_run_test.sh PATH-TO-TAGTREE
. "$(dirname "$0")/support/tool_check.sh"

command -v patch >/dev/null || { echo "skipped: the checks need patch"; exit 77; }

# dry DESCRIPTION DOCUMENT SCRIPT [OPTION...]: the script's edits, one a
# line, on the document (printf formats).
dry() {
    description=$1
    # shellcheck disable=SC2059
    printf -- "$2" >d.xml
    # shellcheck disable=SC2059
    printf -- "$3" >s.txt
    shift 3
    problem=
    run_tool apply "$@" -o d.out d.xml s.txt 2>err
    status=$?
    run_tool apply "$@" --dry-run d.xml s.txt >d.diff 2>>err
    dry_status=$?
    cp d.xml patched.xml
    [ "$dry_status" = "$status" ] || problem="exit status $dry_status, and $status without --dry-run"
    [ "$status" = 0 ] || problem="$problem; the edit exits $status"
    if [ -s d.diff ] && ! patch -s patched.xml d.diff >/dev/null 2>&1; then
        problem="$problem; the diff does not patch"
    elif ! cmp -s patched.xml d.out; then
        problem="$problem; the patched document is not the result"
    fi
    # A line shown removed and added again in one run of changes is no change.
    if awk '/^-[^-]/ { gone[substr($0, 2)] = 1 } /^\+[^+]/ { if (substr($0, 2) in gone) bad = 1 }
            /^ / || /^@@/ { split("", gone) } END { exit bad }' d.diff; then :
    else
        problem="$problem; a line is shown removed and added unchanged"
    fi
    if [ -n "$problem" ]; then
        fail "$description: $problem"
        sed 's/^/    /' d.diff err
    else
        echo "ok: $description"
    fi
}

# unchanged DESCRIPTION DOCUMENT SCRIPT: the same, and the diff is empty.
unchanged() {
    dry "$@"
    if [ -s d.diff ]; then fail "$1: a diff of nothing"; sed 's/^/    /' d.diff; fi
}

doc='<r>\n  <a x="1"/>\n  <b>t</b>\n  <c/>\n</r>\n'
echo "== edits whose splices meet"
dry "an element added into one added before, then their attributes removed" '<b/>' \
    'add b c n=\nadd c c n=\nrm --all c n\n'
dry "the same inside a document" "$doc" 'add c c n=\nadd /r/c/c c n=\nrm --all c n\n'
dry "added, then removed" "$doc" 'add r d\nadd d e\nrm d\n'
dry "edits on one line" '<r><a x="1" y="2"/></r>' 'set a x 3\nrm a y\nset a z 4\nadd a e\n'
dry "an edit inside text added before" "$doc" 'set-text b one\nset-text b two\nset a x 2\n'

echo "== what changes nothing shows nothing"
unchanged "set to the value it has" "$doc" 'set a x 1\n'
unchanged "set-text to the text it has" "$doc" 'set-text b t\n'
unchanged "an attribute set, then removed" "$doc" 'set a y 2\nrm a y\n'
unchanged "several edits that change nothing" "$doc" 'set a x 1\nset-text b t\nset a x 1\n'
dry "only the changed lines, when unchanged ones lie between" "$doc" \
    'set a x 2\nset-text b t\nadd c e\n'

echo "== a document rewritten whole"
dry "from Latin-1, through the library" \
    "<?xml version='1.0' encoding='ISO-8859-1'?><a/>" 'set a x 1\n' --rewrite
unchanged "an unchanged rewrite" '<a x="1"/>' 'set a x 1\n' --rewrite

finish
