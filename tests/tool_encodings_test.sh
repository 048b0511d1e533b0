#!/bin/sh
# SPDX-License-Identifier: MIT
# Every command on a document in every encoding the library reads: the
# values come out in UTF-8 as they are, the edits either keep the document
# or say why they cannot be made in place, and --rewrite makes them.
#   tool_encodings_test.sh PATH-TO-TAGTREE
. "$(dirname "$0")/support/tool_check.sh"

command -v iconv >/dev/null || { echo "skipped: the documents are made with iconv"; exit 77; }

# ENCODING SAMPLE (in UTF-8, written in the encoding) HOW IT IS EDITED:
# spliced in place, refused without --rewrite, or not at all (UTF-16).
table='UTF-8 é€日 spliced
US-ASCII plain spliced
ISO-8859-1 éü rewritten
windows-1252 é€ rewritten
ISO-8859-15 é€ rewritten
KOI8-R Жж rewritten
Shift_JIS 日本 rewritten
EUC-JP 日本 rewritten
GBK 中文 rewritten
Big5 中文 rewritten
UTF-16LE é€日 read-only
UTF-16BE é€日 read-only'

# same DESCRIPTION EXPECTED-FILE ACTUAL-FILE
same() {
    if cmp -s "$2" "$3"; then echo "ok: $1"; else fail "$1"; sed 's/^/    /' "$3" err; fi
}

while read -r encoding sample edit; do
    echo "== $encoding"
    if ! printf '%s' "$sample" | iconv -f UTF-8 -t "$encoding" >/dev/null 2>&1; then
        echo "skipped: iconv does not write $encoding"
        continue
    fi
    case $encoding in UTF-16*) bom='\357\273\277' ;; *) bom= ;; esac
    printf "$bom"'<?xml version="1.0" encoding="%s"?>\n<r>\n  <a k="%s">%s</a>\n  <b/>\n</r>\n' \
        "$encoding" "$sample" "$sample" | iconv -f UTF-8 -t "$encoding" >doc.xml
    printf '%s\n' "$sample" >value
    printf '/r/a\t%s\n' "$sample" >found

    run_tool get doc.xml a >out 2>err
    same "$encoding: get, the element's value" value out
    run_tool get --stored doc.xml a >out 2>err
    same "$encoding: get --stored" value out
    run_tool get doc.xml a k >out 2>err
    same "$encoding: get, an attribute" value out
    run_tool find doc.xml a k >out 2>err
    same "$encoding: find" found out
    run_tool find doc.xml a "k=$sample" >out 2>err
    same "$encoding: find, a test on the value" found out
    run_tool check doc.xml >out 2>err
    printf 'doc.xml: well-formed\n' >expected
    same "$encoding: check" expected out
    run_tool fmt doc.xml >formatted.xml 2>err && run_tool get formatted.xml a >out 2>>err
    same "$encoding: fmt, its result read back" value out
    run_tool fmt --tree doc.xml >formatted.xml 2>err && run_tool get formatted.xml a >out 2>>err
    same "$encoding: fmt --tree, its result read back" value out

    printf 'set a k new\nset-text a %s\nadd r c n=%s\nrm b\n' "$sample" "$sample" >script.txt
    for command in "set doc.xml a k new" "set-text doc.xml a $sample" "rm doc.xml b" \
        "add doc.xml r c n=$sample" "apply doc.xml script.txt"; do
        # shellcheck disable=SC2086
        run_tool ${command%% *} -o edited.xml ${command#* } >out 2>err
        status=$?
        case $edit in
        spliced) want=0 pattern= ;;
        rewritten) want=2 pattern='cannot edit in place, as it is not in UTF-8 or ASCII' ;;
        read-only) want=2 pattern='is in UTF-16, which the tool reads but does not edit' ;;
        esac
        said=x
        if [ -z "$pattern" ]; then said=$(cat err); elif grep -Eq -- "$pattern" err; then said=; fi
        if [ "$status" = "$want" ] && [ -z "$said" ]; then
            echo "ok: $encoding: ${command%% *}"
        else
            fail "$encoding: ${command%% *}: exit status $status, expected $want"
            sed 's/^/    /' err
        fi
        [ "$edit" = read-only ] && continue
        # shellcheck disable=SC2086
        run_tool ${command%% *} --rewrite -o edited.xml ${command#* } >out 2>err
        status=$?
        { run_tool get edited.xml a k && run_tool get edited.xml a; } >out 2>>err
        case $command in set\ *|apply\ *) printf 'new\n' >expected ;; *) cp value expected ;; esac
        cat value >>expected
        if [ "$status" = 0 ] && cmp -s expected out; then
            echo "ok: $encoding: ${command%% *} --rewrite"
        else
            fail "$encoding: ${command%% *} --rewrite: exit status $status"
            sed 's/^/    /' err out
        fi
    done
done <<EOF
$table
EOF
finish
