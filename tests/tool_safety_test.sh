#!/bin/sh
# SPDX-License-Identifier: MIT
# The tool's edits beside other processes and users: concurrent edits of
# one file all land; a writer that bypasses the lock, or a name swapped
# for a symbolic link, is detected and nothing is written; signals, kills
# and the file size limit leave no temporary file; an edit that changes
# nothing leaves the file alone; a directory named with a slash is one;
# other users' links in a shared directory are not followed; an edit in a
# directory that may not be read lands with a warning; a copied ACL lets
# no one new read the file. The races are made deterministic by the fs_faults
# shim, preloaded to run a command just before one of the save's calls.
#   tool_safety_test.sh PATH-TO-TAGTREE PATH-TO-FS-FAULTS-SHIM
. "$(dirname "$0")/support/tool_check.sh"
shim=$2
case $shim in /*) ;; *) shim=$OLDPWD/$shim ;; esac
# A sanitizer build's shim needs the sanitizer's runtime, which then comes
# after the preloaded shim.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
export ASAN_OPTIONS

# faulty CALL COMMAND ARGUMENT...: the tool, with the shell command COMMAND
# run just before the save's first CALL (and FS_FAULTS_FAIL as set).
faulty() {
    call=$1 command=$2
    shift 2
    # shellcheck disable=SC2086
    FS_FAULTS_RUN_BEFORE="$call 1" FS_FAULTS_RUN="$command" LD_PRELOAD=$shim \
        $runner "$tool" "$@" >out 2>err </dev/null
}

# no_strays DESCRIPTION: nothing but the files named after it is here.
no_strays() {
    description=$1
    shift
    keep="out err expected $*"
    left=$(ls -A | while read -r name; do
        case " $keep " in *" $name "*) ;; *) printf '%s ' "$name" ;; esac
    done)
    if [ -n "$left" ]; then fail "$description: left behind: $left"
    else echo "ok: $description: nothing left behind"; fi
}

# status_is DESCRIPTION WANT GOT STDERR-PATTERN
status_is() {
    if [ "$3" = "$2" ] && grep -Eq -- "$4" err; then echo "ok: $1"
    else fail "$1: status $3 (expected $2), stderr: $(cat err)"; fi
}

echo "== concurrent edits all land"
{
    printf '<r>\n'
    i=0
    while [ $i -lt 40 ]; do printf '  <e%d/>\n' $i; i=$((i + 1)); done
    printf '  <one/>\n  <same/>\n</r>\n'
} >doc.xml
# The last of them waits for all the others, which on an emulator can take
# longer than the default bound on the wait.
pids=
i=0
while [ $i -lt 40 ]; do
    run_tool set --wait forever doc.xml e$i v $i >/dev/null 2>&1 &
    pids="$pids $!"
    run_tool set --wait forever doc.xml one a$i $i >/dev/null 2>&1 &
    pids="$pids $!"
    if [ $i -lt 20 ]; then
        run_tool set --wait forever doc.xml same x $i >/dev/null 2>&1 &
        pids="$pids $!"
    fi
    i=$((i + 1))
done
failed=0
for pid in $pids; do wait "$pid" || failed=$((failed + 1)); done
if [ $failed = 0 ]; then echo "ok: 100 edits at once, every one exited 0"
else fail "$failed of 100 edits at once failed"; fi
missing=0
i=0
while [ $i -lt 40 ]; do
    grep -q "<e$i v=\"$i\"/>" doc.xml || missing=$((missing + 1))
    grep -q " a$i=\"$i\"" doc.xml || missing=$((missing + 1))
    i=$((i + 1))
done
if [ $missing = 0 ]; then echo "ok: all 80 edits of elements and attributes present"
else fail "$missing of 80 edits lost"; sed 's/^/    /' doc.xml; fi
if grep -Eq '<same x="([0-9]|1[0-9])"/>' doc.xml; then echo "ok: one of the 20 values of one attribute"
else fail "the attribute edited 20 times is $(grep same doc.xml)"; fi
no_strays "after the concurrent edits" doc.xml

echo "== a writer that bypasses the lock is detected, not overwritten"
# A fresh file, compared byte for byte; then one dated an hour ago, whose
# times alone show a change, rewritten with the same length and its
# modification time put back (only the change time tells).
for dated in fresh old; do
    for writer in in-place replace same-length; do
        printf '<a x="1"/>' >doc.xml
        [ $dated = old ] && touch -d '1 hour ago' doc.xml
        case $writer in
        in-place) command='printf "<a x=\"other\"/>" >doc.xml' want='<a x="other"/>' ;;
        replace) command='printf "<a x=\"other\"/>" >new.xml && mv new.xml doc.xml' want='<a x="other"/>' ;;
        same-length) command='touch -r doc.xml ref && printf "<a x=\"9\"/>" >doc.xml && touch -r ref doc.xml && rm ref'
            want='<a x="9"/>' ;;
        esac
        faulty fsync "$command" set doc.xml a x 2
        status_is "$dated file, $writer writer: exit 2" 2 $? "doc.xml: changed during the edit"
        check_file "$dated file, $writer writer: its bytes stay" doc.xml "$want"
        no_strays "$dated file, $writer writer" doc.xml
    done
done
printf '<a x="1"/>' >doc.xml
touch -d '1 hour ago' doc.xml
check "an old file nobody else writes is edited" 0 "" "" set doc.xml a x 2
check_file "edited" doc.xml '<a x="2"/>'

echo "== a name swapped for a symbolic link mid-edit"
printf '<a x="1"/>' >doc.xml
printf 'unrelated\n' >other.txt
faulty fsync 'mv doc.xml moved.xml && ln -s other.txt doc.xml' set doc.xml a x 2
status_is "refused with exit 2" 2 $? "changed during the edit \(another file was put in its place\)"
check_file "the link's target is untouched" other.txt 'unrelated\n'
check_file "the file moved away is untouched" moved.xml '<a x="1"/>'
if [ -L doc.xml ]; then echo "ok: the link stays"; else fail "the link was replaced"; fi
no_strays "after the swap" doc.xml other.txt moved.xml
rm -f doc.xml other.txt moved.xml

echo "== a writer between the check and the rename is detected"
# The check that may read the file again is done before the temporary file
# has a name; a quick one just before the rename still sees a writer that
# came after it, even one that keeps the length and puts the time back.
for dated in fresh old; do
    printf '<a x="1"/>' >doc.xml
    [ $dated = old ] && touch -d '1 hour ago' doc.xml
    faulty linkat 'touch -r doc.xml ref && printf "<a x=\"9\"/>" >doc.xml && touch -r ref doc.xml && rm ref' \
        set doc.xml a x 2
    status_is "$dated file, same-length writer before the name: exit 2" 2 $? "doc.xml: changed during the edit"
    check_file "$dated file: its bytes stay" doc.xml '<a x="9"/>'
    no_strays "$dated file, writer before the name" doc.xml
done

echo "== a kill while the file is read again leaves nothing"
# A file changed just before the edit is compared byte for byte before the
# save: killed then, the edit leaves no temporary file, in either form.
awk 'BEGIN { print "<r>"; for (i = 0; i < 20000; i++) printf "  <e n=\"%d\">some text</e>\n", i; print "</r>" }' >kept.xml
for form in unnamed named; do
    cp kept.xml big.xml
    if [ $form = named ]; then FS_FAULTS_FAIL="open_tmpfile 1 EOPNOTSUPP"; export FS_FAULTS_FAIL; fi
    faulty pread 'kill -KILL $PPID' set big.xml r x 1
    got=$?
    unset FS_FAULTS_FAIL
    if [ $got = 137 ]; then echo "ok: killed while reading the file again ($form)"
    else fail "a kill while reading again ($form): exit $got, $(cat err)"; fi
    check_same "killed while reading again ($form): the file as it was" kept.xml big.xml
    no_strays "killed while reading again ($form)" big.xml kept.xml doc.xml
done
rm -f big.xml kept.xml

echo "== signals and the file size limit leave no temporary file"
# signal CALL FORM: killed just before CALL, the temporary file named
# (renameat: the unnamed file linked; write, fsync: the named form).
for case in "TERM renameat unnamed" "INT write named" "HUP fsync named"; do
    set -- $case
    printf '<a x="1"/>' >doc.xml
    if [ "$3" = named ]; then FS_FAULTS_FAIL="open_tmpfile 1 EOPNOTSUPP"; export FS_FAULTS_FAIL; fi
    faulty "$2" "kill -$1 \$PPID" set doc.xml a x 2
    got=$?
    unset FS_FAULTS_FAIL
    if [ $got -gt 128 ]; then echo "ok: SIG$1 before $2 ($3) ends the edit"
    else fail "SIG$1 before $2: exit $got, $(cat err)"; fi
    check_file "SIG$1: the file as it was" doc.xml '<a x="1"/>'
    no_strays "SIG$1 before $2 ($3)" doc.xml
done
{
    printf '<r>\n'
    i=0
    while [ $i -lt 2000 ]; do printf '  <e n="%d">some text</e>\n' $i; i=$((i + 1)); done
    printf '</r>\n'
} >big.xml
cp big.xml kept.xml
(
    ulimit -f 16
    run_tool set big.xml r x 1 >out 2>err </dev/null
)
status_is "over the file size limit: exit 2, not SIGXFSZ" 2 $? "Cannot write the new contents of 'big.xml': File too large"
check_same "over the file size limit: the file as it was" kept.xml big.xml
no_strays "over the file size limit" big.xml kept.xml doc.xml
rm -f big.xml kept.xml

echo "== an edit that changes nothing does not touch the file"
printf '<a x="1"><b>t</b></a>' >doc.xml
touch -d '2020-01-01' doc.xml
before=$(stat -c '%i %Y' doc.xml)
check "set to the value it has" 0 "" "" set doc.xml a x 1
check "set-text to the text it has" 0 "" "" set-text doc.xml b t
if [ "$(stat -c '%i %Y' doc.xml)" = "$before" ]; then echo "ok: same inode, same time"
else fail "the file was replaced: $before, now $(stat -c '%i %Y' doc.xml)"; fi

echo "== the lock's wait"
default_waiter=
if command -v flock >/dev/null; then
    # Without --wait an edit gives up after 30 seconds: it runs beside the
    # rest of the script and is looked at before the end.
    printf '<a/>' >held.xml
    flock -o held.xml sh -c 'echo $$ >held.tmp && mv held.tmp held.pid && exec sleep 60' &
    default_holder=$!
    while [ ! -e held.pid ]; do sleep 0.05; done
    run_tool set held.xml a x 1 >held.out 2>held.err &
    default_waiter=$!
    printf '<a/>' >doc.xml
    rm -f ready
    # The lock is held by the process itself, so that killing it frees it.
    sh -c 'exec 9<doc.xml && flock 9 && : >ready && exec sleep 30' &
    holder=$!
    while [ ! -e ready ]; do sleep 0.05; done
    check "--wait 0: refused at once" 2 "" "still locked by another edit after 0 seconds" \
        set --wait 0 doc.xml a x 1
    check "--wait 1.2: a word after a second, then refused" 2 "" \
        "waiting for another edit of it to finish" set --wait 1.2 doc.xml a x 1
    grep -q "still locked by another edit after 1.2 seconds; left as it was" err ||
        fail "--wait 1.2: no final word: $(cat err)"
    check_file "--wait: the file as it was" doc.xml '<a/>'
    kill "$holder"
    wait "$holder" 2>/dev/null
    check "free again: edited" 0 "" "" set --wait 0 doc.xml a x 1
    rm -f ready
    # A lock held by a process of its own (flock -o keeps it from the
    # command): the messages name it and its user, from /proc/locks.
    flock -o doc.xml sh -c 'echo $$ >ready.tmp && mv ready.tmp ready && exec sleep 30' &
    holder=$!
    while [ ! -e ready ]; do sleep 0.05; done
    holder_line="process $holder of user $(id -un)"
    if ! grep -q "FLOCK .* $holder " /proc/locks 2>/dev/null; then
        echo "skipped: naming the holder: /proc/locks does not show it"
    else
        check "the wait names the holder" 2 "" "waiting for another edit of it to finish \($holder_line holds its lock\)" \
            set --wait 1.2 doc.xml a x 2
        grep -q "left as it was ($holder_line holds it; --wait SECONDS waits longer, --wait forever" err ||
            fail "the refusal names no holder: $(cat err)"
    fi
    # --wait forever waits until the lock is free, however long.
    run_tool set --wait forever doc.xml a x 3 >out 2>err &
    waiter=$!
    sleep 1.5
    kill "$holder" "$(cat ready)"
    wait "$holder" 2>/dev/null
    wait "$waiter"
    status=$?
    if [ "$status" = 0 ] && grep -q "waiting for another edit of it to finish" err; then
        echo "ok: --wait forever waits for the lock, then edits"
    else fail "--wait forever: status $status: $(cat err)"; fi
    check_file "--wait forever: the edit made" doc.xml '<a x="3"/>'
    rm -f ready
else
    echo "skipped: the lock's wait needs flock(1) (util-linux)"
fi
check "--wait needs seconds" 2 "" "--wait needs a number of seconds, not 'soon'" \
    set --wait soon doc.xml a x 1

echo "== a name ending in a slash names a directory"
mkdir conf
printf '<a/>' >doc.xml
check "-o DIR/: refused" 2 "" "Cannot replace 'conf/': Is a directory" set -o conf/ doc.xml a x 1
check "an edit of DIR/: refused" 2 "" "Cannot (replace|open) 'conf/'" set conf/ a x 1
check "-o MISSING/: refused" 2 "" "Cannot replace 'new/': Is a directory" set -o new/ doc.xml a x 1
if [ -z "$(ls -A conf)" ] && [ ! -e new ]; then echo "ok: nothing made"
else fail "made: $(ls -A conf) $(ls -d new 2>/dev/null)"; fi
rmdir conf

echo "== a path with no file"
check "an edit of a missing file" 2 "" "Cannot open 'missing.xml': No such file or directory" \
    set missing.xml a x 1
if [ -e missing.xml ]; then fail "the edit made the file"; else echo "ok: nothing made"; fi

echo "== another user"
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
    echo "skipped: a directory another user may not write needs root and setpriv (util-linux)"
elif ! as_nobody --version >out 2>err; then
    echo "skipped: a directory another user may not write: the tool does not run as nobody: $(head -n 1 err)"
else
    chmod 0755 .
    mkdir locked
    printf '<a/>' >locked/f.xml
    chmod 0666 locked/f.xml
    as_nobody set locked/f.xml a x 1 >out 2>err
    status_is "a directory that is not writable is named" 2 $? \
        "Cannot replace 'locked/f.xml': the directory 'locked' is not writable: Permission denied"
    check_file "and the file is as it was" locked/f.xml '<a/>'
fi

if [ -n "$default_waiter" ]; then
    wait "$default_waiter"
    status=$?
    if [ "$status" = 2 ] && grep -q "still locked by another edit after 30 seconds; left as it was" held.err; then
        echo "ok: without --wait, an edit gives up after 30 seconds"
    else fail "the default wait: status $status: $(cat held.err)"; fi
    check_file "the default wait: the file as it was" held.xml '<a/>'
    kill "$default_holder" "$(cat held.pid)"
    wait "$default_holder" 2>/dev/null
fi

echo "== links of other users in a shared directory"
# As the kernel's protected_symlinks rule says, whether or not it is on: in
# a sticky directory anyone may write, root does not follow another user's
# link, neither to edit a file nor to make one.
if [ "$(id -u)" != 0 ]; then
    echo "skipped: a link of another user can be made only as root"
else
    mkdir shared
    chmod 1777 shared
    printf '<a/>' >victim.xml
    ln -s "$PWD/victim.xml" shared/edit.xml
    ln -s "$PWD/made.xml" shared/make.xml
    chown -h nobody shared/edit.xml shared/make.xml
    check "an edit through another user's link there: refused" 2 "" \
        "Cannot follow the symbolic link 'shared/edit.xml', which belongs to neither this user nor the owner of the shared sticky directory that holds it: Permission denied" \
        set shared/edit.xml a x 1
    check_file "the file it leads to is as it was" victim.xml '<a/>'
    check "-o through another user's link to no file: refused" 2 "" \
        "Cannot follow the symbolic link 'shared/make.xml'" set -o shared/make.xml victim.xml a x 1
    if [ -e made.xml ]; then fail "the link's target was made"; else echo "ok: nothing made"; fi
    rm -rf shared victim.xml
fi

echo "== a directory that may be written but not read"
# Saved, and said so: its change of name cannot be flushed to storage. Root
# reads any directory, so it runs as nobody there.
mkdir blind
printf '<a/>' >blind/f.xml
saver=run_tool
if [ "$(id -u)" = 0 ]; then
    if command -v setpriv >/dev/null && as_nobody --version >/dev/null 2>&1; then
        chmod 0755 .
        chown -R nobody blind
        saver=as_nobody
    else
        saver=
        echo "skipped: a directory root may not read needs setpriv (util-linux) and the user nobody"
    fi
fi
if [ -n "$saver" ]; then
    chmod 0300 blind
    $saver set blind/f.xml a x 1 >out 2>err
    status_is "edit in a directory of mode 0300: exit 0, with a warning" 0 $? \
        "^tagtree: warning: Replaced 'blind/f.xml', but its directory 'blind' may not be read, so the change of name is not flushed to storage: Permission denied$"
    $saver add -o blind/g.xml blind/f.xml a b >out 2>err
    status_is "-o into it: exit 0, with a warning" 0 $? "^tagtree: warning: Replaced 'blind/g.xml', but its directory"
    chmod 0700 blind
    check_file "the edit is in place" blind/f.xml '<a x="1"/>'
    check_file "the output is in place" blind/g.xml '<a x="1">\n  <b/>\n</a>'
fi
rm -rf blind

echo "== a copied ACL admits no one the old file did not"
# The file root:4242 0640 with an ACL entry for the account 1234, which may
# write the directory; the account 1236 shares 1234's group 1235 and may
# not read the file. After 1234's edit (it may not keep the group), 1236
# still may not.
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null || ! command -v setfacl >/dev/null; then
    echo "skipped: other accounts need root, setpriv and setfacl"
elif ! as_nobody --version >/dev/null 2>&1; then
    echo "skipped: the tool does not run as another user here"
else
    chmod 0755 .
    mkdir team
    chown 1234:1235 team
    printf '<a x="1"/>' >team/f.xml
    chown 0:4242 team/f.xml
    chmod 0640 team/f.xml
    if setfacl -m u:1234:rw- team/f.xml 2>/dev/null; then
        as_user() {
            # shellcheck disable=SC2086
            LD_LIBRARY_PATH=$work/other-user setpriv --reuid="$1" --regid=1235 --clear-groups \
                $runner "$work/other-user/$(basename "$tool")" set team/f.xml a x "$2" >out 2>err
        }
        as_user 1234 2
        status_is "the account named in the ACL edits: exit 0, saying the owner changed" 0 $? \
            "saved, but owned by 1234:1235 now instead of 0:4242"
        check_file "edited" team/f.xml '<a x="2"/>'
        if setpriv --reuid=1236 --regid=1235 --clear-groups cat team/f.xml >/dev/null 2>&1; then
            fail "another account of the new group reads the file: $(getfacl -cn team/f.xml | tr '\n' ' ')"
        else
            echo "ok: another account of the new group may not read it"
        fi
        as_user 1234 3
        got=$?
        if [ $got = 0 ] && [ ! -s err ]; then echo "ok: and the editor edits again, silently"
        else fail "the editor's second edit: exit $got, $(cat err)"; fi
        check_file "edited again" team/f.xml '<a x="3"/>'
    else
        echo "skipped: no ACLs on this file system"
    fi
    rm -rf team
fi

finish
