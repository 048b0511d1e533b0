# SPDX-License-Identifier: MIT
# Helpers of the tool's end-to-end tests, sourced with the tool's path as $1:
# a scratch directory to work in, the tool run through an optional
# emulator, and checks of its exit status, output and files.
set -u
tool=$1
case $tool in /*) ;; *) tool=$PWD/$tool ;; esac
# A cross build runs the tool through an emulator, say
# "qemu-mipsel-static -L SYSROOT".
runner=${TAGTREE_TOOL_RUNNER:-${CMAKE_CROSSCOMPILING_EMULATOR:-}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
failures=0

run_tool() {
    # shellcheck disable=SC2086
    $runner "$tool" "$@"
}

# as_nobody ARGUMENT...: the tool run as the user nobody (root only). That
# user may not reach the build folder (a checkout inside a private
# directory), so it runs a copy of the tool and of its libraries, made in
# the world-readable scratch directory on first use.
as_nobody() {
    if [ ! -d "$work/other-user" ]; then
        mkdir "$work/other-user"
        cp "$tool" "$(dirname "$tool")"/../libtagtree.so* "$(dirname "$tool")"/../stowage/libstowage.so* \
            "$work/other-user/" 2>/dev/null
        chmod -R a+rX "$work/other-user"
    fi
    # shellcheck disable=SC2086
    LD_LIBRARY_PATH=$work/other-user setpriv --reuid=nobody --regid=nogroup --clear-groups \
        $runner "$work/other-user/$(basename "$tool")" "$@"
}

# fail DESCRIPTION: counts and reports a failure found by other means.
fail() {
    failures=$((failures + 1))
    echo "FAIL: $1"
}

# check DESCRIPTION STATUS STDOUT STDERR-PATTERN COMMAND-ARGUMENT...
# STDOUT is a printf format (\n, \t); an empty STDERR-PATTERN means standard
# error must stay empty, otherwise it is a grep -E pattern it must match.
check() {
    description=$1 status=$2 stdout=$3 stderr=$4
    shift 4
    run_tool "$@" >out 2>err </dev/null
    check_result "$?"
}

# check_stdin INPUT-FILE then the same as check.
check_stdin() {
    input=$1
    shift
    description=$1 status=$2 stdout=$3 stderr=$4
    shift 4
    run_tool "$@" >out 2>err <"$input"
    check_result "$?"
}

check_result() {
    # shellcheck disable=SC2059
    printf -- "$stdout" >expected
    problem=
    [ "$1" = "$status" ] || problem="exit status $1, expected $status"
    cmp -s out expected || problem="$problem; standard output differs"
    if [ -z "$stderr" ]; then
        [ -s err ] && problem="$problem; unexpected standard error"
    elif ! grep -Eq -- "$stderr" err; then
        problem="$problem; standard error does not match /$stderr/"
    fi
    if [ -n "$problem" ]; then
        fail "$description: $problem"
        echo "  stdout:"; sed 's/^/    /' out
        echo "  expected:"; sed 's/^/    /' expected
        echo "  stderr:"; sed 's/^/    /' err
    else
        echo "ok: $description"
    fi
}

# check_file DESCRIPTION FILE EXPECTED-FORMAT: an edited file's exact bytes.
check_file() {
    # shellcheck disable=SC2059
    printf -- "$3" >expected
    if cmp -s "$2" expected; then
        echo "ok: $1"
    else
        fail "$1"; sed 's/^/    /' "$2"
    fi
}

# check_same DESCRIPTION FILE-A FILE-B: two files hold the same bytes.
check_same() {
    if cmp -s "$2" "$3"; then
        echo "ok: $1"
    else
        fail "$1"
    fi
}

# finish: the script's exit status.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failed"
        exit 1
    fi
    echo "all passed"
}
