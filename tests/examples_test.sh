#!/bin/sh
# SPDX-License-Identifier: MIT
# The programs in examples/ run on the bundled sample and print what their
# comments promise.
#   examples_test.sh EXAMPLES-BUILD-DIR EXAMPLES-SOURCE-DIR
set -u
bin=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect DESCRIPTION PATTERN...: each grep -E pattern is a line of the output.
expect() {
    description=$1
    shift
    for pattern in "$@"; do
        if ! grep -Eqx -- "$pattern" "$work/out"; then
            failures=$((failures + 1))
            echo "FAIL: $description: no line /$pattern/ in:"
            sed 's/^/    /' "$work/out"
            return
        fi
    done
    echo "ok: $description"
}

run() {
    "$@" >"$work/out" 2>&1
    status=$?
    if [ "$status" -ne 0 ]; then
        failures=$((failures + 1))
        echo "FAIL: $* exited $status"
        sed 's/^/    /' "$work/out"
    fi
}

cd "$src" || exit 2
run "$bin/load"
expect "load reads sample.xml by default" '10 elements'
cd "$work" || exit 2
run "$bin/load" "$src/sample.xml"
expect "load walks the sample" 'config \{urn:example:router\}' \
    '    iface \{urn:example:router\}: ppp0' '10 elements'

run "$bin/find_edit" "$src/sample.xml"
expect "find_edit enables lab and renames its interface" 'enabling lab' \
    '  <net name="lab" enabled="yes">' '    <iface>eth3</iface>' '</config>'

run "$bin/save" "$work/saved.xml"
expect "save writes and rereads" "saved $work/saved.xml: <config> with 2 children"
printf '<config>\n  <hostname>edge-2</hostname>\n  <net name="lan">\n    <iface>eth0</iface>\n  </net>\n</config>\n' \
    >"$work/expected.xml"
if cmp -s "$work/expected.xml" "$work/saved.xml"; then
    echo "ok: save's file"
else
    failures=$((failures + 1))
    echo "FAIL: save's file:"
    sed 's/^/    /' "$work/saved.xml"
fi

run "$bin/threads"
expect "threads tells which parse failed" 'document 1: ok \(3 elements read\)' \
    'document 2: failed \(2 elements read\)' 'document 3: ok \(1 elements read\)' \
    'document 4: failed \(2 elements read\)'

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
