#!/bin/sh
# SPDX-License-Identifier: MIT
# The tool for scripts: options told from operands, several edits in one
# step (apply), dry runs, other outputs, standard input as a filter, and
# values from a file.
#   tool_script_test.sh PATH-TO-TAGTREE
. "$(dirname "$0")/support/tool_check.sh"

doc='<r>\n  <a x="1"/>\n  <b>t</b>\n</r>\n'

# args DESCRIPTION STATUS AFTER STDERR-PATTERN ARGUMENT...: a command on a
# fresh f.xml (the document above), which must then hold AFTER ("" for
# untouched).
args() {
    description=$1 want=$2 after=$3 pattern=$4
    shift 4
    # shellcheck disable=SC2059
    printf -- "$doc" >f.xml
    cp f.xml before.xml
    run_tool "$@" >out 2>err </dev/null
    status=$?
    problem=
    [ "$status" = "$want" ] || problem="exit status $status, expected $want"
    if [ -z "$pattern" ]; then
        [ -s err ] && problem="$problem; unexpected standard error"
    elif ! grep -Eq -- "$pattern" err; then
        problem="$problem; standard error does not match /$pattern/"
    fi
    if [ -z "$after" ]; then
        cmp -s f.xml before.xml || problem="$problem; f.xml changed"
    else
        # shellcheck disable=SC2059
        printf -- "$after" >expected
        cmp -s f.xml expected || problem="$problem; f.xml is not as expected"
    fi
    if [ -n "$problem" ]; then
        fail "$description: $problem"
        sed 's/^/    /' err f.xml
    else
        echo "ok: $description"
    fi
}

echo "== options only before the operands that take values"
args "a value that looks like help" 0 '<r>\n  <a x="-h"/>\n  <b>t</b>\n</r>\n' "" set f.xml a x -h
args "a negative value" 0 '<r>\n  <a x="-1"/>\n  <b>t</b>\n</r>\n' "" set f.xml a x -1
args "a value that looks like an option" 0 '<r>\n  <a x="--all"/>\n  <b>t</b>\n</r>\n' "" \
    set f.xml a x --all
args "a text that looks like help" 0 '<r>\n  <a x="1"/>\n  <b>-h</b>\n</r>\n' "" \
    set-text f.xml b -h
args "an option's own value" 0 '<r>\n  <a x="1"/>\n  <b>t</b>\n  <c>-t</c>\n</r>\n' "" \
    add --text -t f.xml r c
args "ATTR=VALUE takes anything, and is then checked" 2 "" "attribute name '-x' does not start" \
    add f.xml r c -x=1
args "options between the other operands" 0 '<r>\n  <a x="1" y="2"/>\n  <b>t</b>\n</r>\n' "" \
    set f.xml --force a --all y 2
args "an option after the value is an operand too many" 2 "" "wrong number of arguments for 'set'" \
    set f.xml a x 1 --dry-run
args "-- ends the options" 0 '<r>\n  <a x="1"/>\n  <b>--</b>\n</r>\n' "" set-text -- f.xml b --
args "help where no value is due" 0 "" "" get f.xml a -h
args "an unknown option where no value is due" 2 "" "unknown option '-1'" get f.xml a -1
args "an option of another command" 2 "" "unknown option '-0'" check -0 f.xml
args "--dry-run and -o" 2 "" "--dry-run and -o do not go together" \
    set --dry-run -o out.xml f.xml a x 2
args "a value both ways" 2 "" "either as an argument or with --value-file" \
    set --value-file f.xml f.xml a x 2
args "a malformed path" 2 "" "'a/b' is not an element name or a path.*starts with '/'" \
    set f.xml a/b x 1
args "a step that names no element" 2 "" "'/r/\\.\\.': \\.\\.: steps other than names" set f.xml '/r/..' x 1
args "a step without a name" 2 "" "a step is empty" rm f.xml '/r///a'
args "[k] from 1" 2 "" "\\[k\\] takes a whole number from 1" rm f.xml '/r/a[0]'
args "[k] on a name alone" 2 "" "\\[k\\] is for the steps of a path" rm f.xml 'a[1]'

echo "== --dry-run: a unified diff, the file left"
printf -- "$doc" >f.xml
check "the diff" 0 '--- f.xml\n+++ f.xml\n@@ -1,4 +1,4 @@\n <r>\n-  <a x="1"/>\n+  <a x="2"/>\n   <b>t</b>\n </r>\n' "" \
    set --dry-run f.xml a x 2
printf -- "$doc" >expected
check_same "the file untouched" expected f.xml
if command -v patch >/dev/null; then
    printf '<r>\n' >long.xml
    for i in 1 2 3 4 5 6 7 8 9 10 11 12; do printf '  <e n="%s">v</e>\n' "$i" >>long.xml; done
    printf '</r>' >>long.xml
    cat >edits.txt <<'EOF'
set /r/e[1] n one
rm /r/e[6]
add /r last
set-text /r/e[11] new
EOF
    run_tool apply --dry-run long.xml edits.txt >long.diff 2>err
    run_tool apply -o long.out long.xml edits.txt 2>>err
    cp long.xml patched.xml
    if patch -s patched.xml long.diff && cmp -s patched.xml long.out && [ ! -s err ]; then
        echo "ok: the diff of several edits, apart and on a line without a final line feed, patches"
    else
        fail "the diff of several edits does not patch to the result"
        sed 's/^/    /' long.diff err
    fi
fi

echo "== -o and standard input"
printf -- "$doc" >f.xml
check "-o FILE" 0 "" "" set -o other.xml f.xml a x 2
check_file "-o: the result there" other.xml '<r>\n  <a x="2"/>\n  <b>t</b>\n</r>\n'
printf -- "$doc" >expected
check_same "-o: the input untouched" expected f.xml
check "-o -" 0 '<r>\n  <a x="2"/>\n  <b>t</b>\n</r>\n' "" set -o - f.xml a x 2
check_stdin f.xml "- filters standard input" 0 '<r>\n  <a x="1"/>\n  <b>new</b>\n</r>\n' "" \
    set-text - b new
check_stdin f.xml "a filter refuses as an edit does" 2 "" "^tagtree: standard input:1: /r: the root element cannot be removed; nothing written$" \
    rm - r

echo "== --value-file: the value out of the process list"
printf 's3cret\n' >secret.txt
printf -- "$doc" >f.xml
check "a value from a file, its final line feed left out" 0 "" "" \
    set --value-file secret.txt f.xml a pw
check_file "saved" f.xml '<r>\n  <a x="1" pw="s3cret"/>\n  <b>t</b>\n</r>\n'
printf 'two\nlines\n\n' >text.txt
check "only one line feed left out" 0 "" "" set --value-file text.txt f.xml a x
check "the rest kept" 0 'two\nlines\n\n' "" get f.xml a x
check_stdin secret.txt "a text from standard input" 0 "" "" set-text --value-file - f.xml b
check "saved" 0 's3cret\n' "" get f.xml b
check "not both from standard input" 2 "" "cannot give both" set --value-file - - a x

echo "== apply: one edit a line, all or none, saved once"
printf -- "$doc" >f.xml
cat >script.txt <<'EOF'
# the new server
set a x 2

add --text 'two words' r c "k=it's"
set /r/c k2 "a \"quoted\" value"
rm b
EOF
check "a script" 0 "" "" apply f.xml script.txt
check_file "every edit, each seeing the ones before" f.xml \
    '<r>\n  <a x="2"/>\n  <c k="it'"'"'s" k2="a &quot;quoted&quot; value">two words</c>\n</r>\n'
printf -- "$doc" >f.xml
cp f.xml before.xml
printf 'set a x 2\nset nothing x 1\nrm b\n' >failing.txt
check "a line in the middle finds nothing" 1 "" "^tagtree: failing.txt:2: f.xml: no element nothing; file left" \
    apply f.xml failing.txt
check_same "the file untouched" before.xml f.xml
printf 'set a x 2\nrm r\n' >refused.txt
check "a line in the middle is refused" 2 "" "^tagtree: refused.txt:2: f.xml: /r: the root element cannot" \
    apply f.xml refused.txt
check_same "the file untouched" before.xml f.xml
printf 'set a x 2\nset a "unclosed\n' >broken.txt
check "a line that does not parse" 2 "" "^tagtree: broken.txt:2: " apply f.xml broken.txt
printf 'set --no-ns a x 2\n' >global.txt
check "a whole-run option on a line" 2 "" "global.txt:1: option '--no-ns' goes on the command line" \
    apply f.xml global.txt
printf 'frob a\n' >unknown.txt
check "an unknown edit" 2 "" "unknown.txt:1: 'frob' is no edit" apply f.xml unknown.txt
printf 'set a x\n' >short.txt
check "too few arguments on a line" 2 "" "short.txt:1: wrong number of arguments for 'set'" \
    apply f.xml short.txt
# Lines that are not text refuse the whole script, whatever stands before
# or after them: LINE-NUMBER SCRIPT (a printf format) DESCRIPTION.
while read -r line script description; do
    # shellcheck disable=SC2059
    printf -- "$script" >notext.txt
    check "$description" 2 "" "^tagtree: notext.txt:$line: the line (holds a NUL byte|is not UTF-8); file left" \
        apply f.xml notext.txt
    check_same "$description: the file untouched" before.xml f.xml
done <<'EOF'
2 set\040a\040x\0402\n\000junk\nset\040b\040y\0403\n a NUL byte between two edits
1 set\040a\040x\0402\000\n a NUL byte at the end of an edit
3 set\040a\040x\0402\nset\040b\040y\0403\nset\040a\040z\040\377\n a value that is not UTF-8
1 #\040caf\351\nset\040a\040x\0402\n a comment that is not UTF-8
2 set\040a\040x\0402\r\n\300\257\r\n an overlong form after a CRLF line
EOF
printf '# nothing\n\n' >empty.txt
check "a script without edits" 1 "" "no edit in the script" apply f.xml empty.txt
check_same "the file untouched" before.xml f.xml
printf 'set a x 3\n' | run_tool apply f.xml - >out 2>err
check "the edits read back" 0 '3\n' "" get f.xml a x
check "not both from standard input" 2 "" "cannot give both" apply - -
i=0
: >hundred.txt
while [ $i -lt 100 ]; do
    i=$((i + 1))
    echo "add --text $i r n" >>hundred.txt
done
printf -- "$doc" >f.xml
if [ -z "$runner" ] && command -v strace >/dev/null &&
    strace -f -qq -o /dev/null true 2>/dev/null; then
    # Every save ends in one rename onto the file's name. (LeakSanitizer
    # does not run under ptrace.)
    ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 \
        strace -f -qq -e trace=rename,renameat,renameat2 -o trace.txt "$tool" apply f.xml hundred.txt \
        >out 2>err
    saves=$(grep -c 'rename' trace.txt)
    if [ "$saves" = 1 ] && [ ! -s err ]; then echo "ok: a hundred edits, one save"
    else fail "a hundred edits made $saves saves"; sed 's/^/    /' err; fi
else
    run_tool apply f.xml hundred.txt >out 2>err
    echo "skipped: counting the saves needs strace, natively"
fi
check "a hundred edits made" 0 '100\n' "" find --count f.xml n

echo "== apply: a script gives what its edits give one by one"
# one_by_one DESCRIPTION DOCUMENT SCRIPT (printf formats): apply on the
# document must leave the bytes that the script's lines leave when each is
# run as a command of its own, in order, and its dry run must patch to them.
one_by_one() {
    description=$1
    # shellcheck disable=SC2059
    printf -- "$2" >whole.xml
    cp whole.xml single.xml
    cp whole.xml dry.xml
    # shellcheck disable=SC2059
    printf -- "$3" >edits.txt
    problem=
    while IFS= read -r line; do
        eval "set -- $line"
        command=$1
        shift
        run_tool "$command" single.xml "$@" >out 2>err || problem="'$line' alone: $(cat err)"
    done <edits.txt
    run_tool apply whole.xml edits.txt >out 2>err || problem="$problem; apply: $(cat err)"
    cmp -s whole.xml single.xml || problem="$problem; apply gave other bytes"
    if run_tool apply --dry-run dry.xml edits.txt >dry.diff 2>err && command -v patch >/dev/null; then
        patch -s dry.xml dry.diff && cmp -s dry.xml single.xml || problem="$problem; the dry run does not patch to it"
    fi
    if [ -n "$problem" ]; then
        fail "$description: $problem"
        sed 's/^/    /' edits.txt whole.xml single.xml
    else
        echo "ok: $description"
    fi
}
wide='<r>\n  <a x="1"/>\n  <b y="2">t</b>\n  <c>\n    <d z="3"/>\n    <e/>\n  </c>\n  <f/>\n</r>\n'
one_by_one "edits apart" "$wide" 'set a x 5\nset-text b u\nrm /r/c/d z\nadd /r/c n k=v\nrm f\n'
one_by_one "one attribute set twice" "$wide" 'set a x 5\nset a x 6\n'
one_by_one "an attribute set, then removed" "$wide" 'set a w 5\nrm a w\n'
one_by_one "an attribute removed, then set" "$wide" 'rm a x\nset a x 7\n'
one_by_one "two attributes of one element" "$wide" 'set b q 1\nset b y 3\nset b p 2\n'
one_by_one "an attribute set in an element then removed" "$wide" 'set /r/c/d z 9\nrm c\n'
one_by_one "an element removed, then its parent's attribute" "$wide" 'rm /r/c/d\nset c k 1\n'
one_by_one "two children added to an empty element" "$wide" 'add f g\nadd f h\n'
one_by_one "two children added after the last one" "$wide" 'add c g\nadd --text w c h\n'
one_by_one "a child added, then edited" "$wide" 'add c g\nset /r/c/g k 1\nset-text /r/c/g w\n'
one_by_one "the last child removed, then one added" "$wide" 'rm /r/c/e\nadd c g\n'
one_by_one "every child removed, then the text set" "$wide" 'rm --all /r/c/d\nrm /r/c/e\nset-text c w\n'
one_by_one "a text set, then an attribute of its element" "$wide" 'set-text b u\nset b y 4\n'
one_by_one "elements on one line" '<r><a x="1"/><b y="2"/><c/></r>\n' \
    'set a x 2\nrm b\nset c z 3\nadd r d\n'
one_by_one "added elements edited with --all" '<r><b/></r>\n' \
    'add b c n=\nadd c c n=\nrm --all c n\n'
one_by_one "siblings found by their positions after a removal and an addition" \
    '<r>\n  <n i="1"/>\n  <n i="2"/>\n  <n i="3"/>\n</r>\n' \
    'rm /r/n[1]\nset /r/n[1] j 1\nadd r n i=4\nset /r/n[3] j 3\nrm --where i=3 n\n'
one_by_one "a --where test on an attribute an edit set" "$wide" \
    'set c k 1\nset --where k=1 c m 2\n'
one_by_one "prefixes declared below the root, an element removed before" \
    '<r xmlns:p="urn:a">\n  <s xmlns:p="urn:b">\n    <p:t p:v="1"/>\n  </s>\n  <p:t p:v="2"/>\n</r>\n' \
    'rm /r/s\nset p:t p:v 3\nadd r p:u\n'
one_by_one "a text compared after an edit changed it" "$wide" \
    'set-text b u\nset "//b[.=\047u\047]" k 1\n'
one_by_one "a text compared after a removal renumbered the elements" "$wide" \
    'rm a\nset "//*[.=\047t\047]" k 1\nadd --first r n\nset-text "/r/*[.=\047t\047]" u\n'
one_by_one "placed adds and --create among texts compared" "$wide" \
    'set-text /r/c/e w\nadd --before "*[.=\047w\047]" c n\nset --create "/r/c/g[@i=\0471\047]" j 2\nset-text --create /r/c/h v\nadd --after d c p\nset "/r/c[h=\047v\047]" q 3\nadd --first c o\n'
one_by_one "an element made by --create, then edited and placed beside" "$wide" \
    'set --create "/r/f/g[@i=\0471\047]" j 2\nset "/r/f/g[@i=\0471\047]" j 3\nadd --before g f h\nset-text --create /r/f/h w\n'
printf 'set-text b u\nset "//b[.=\047t\047]" k 1\n' >stale.txt
args "a text compared after an edit changed it: the old one no longer matches" 1 "" \
    "stale.txt:2: f.xml: no element //b\\[" apply f.xml stale.txt

finish
