#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix, checks what lands where, and
# builds and runs an example against it (consumer_test.sh).
#   install_test.sh BUILD-DIR SOURCE-DIR CMAKE-COMMAND STATIC
# STATIC is 1 when the build makes libtagtree.a.
set -u
build=$1
src=$2
cmake=$3
static=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0

fail() {
    failures=$((failures + 1))
    echo "FAIL: $*"
}

if "$cmake" --install "$build" --prefix "$prefix" >"$work/log" 2>&1; then
    echo "ok: cmake --install into a temporary prefix"
else
    echo "FAIL: cmake --install into a temporary prefix"
    sed 's/^/    /' "$work/log"
    exit 1
fi

pcfile=$(find "$prefix" -name tagtree.pc | head -n 1)
libdir=$(dirname "$(dirname "$pcfile")")
for file in bin/tagtree share/man/man1/tagtree.1 share/man/man3/tagtree.3 \
            share/man/man3/tagtree_find_tag.3 include/tagtree.h; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for file in libtagtree.so libtagtree.so.0 tagtree/libstowage.so \
            cmake/tagtree/tagtreeConfig.cmake cmake/tagtree/tagtreeConfigVersion.cmake; do
    [ -e "$libdir/$file" ] || fail "$file is not installed in $libdir"
done
if [ "$static" = 1 ]; then
    [ -e "$libdir/libtagtree.a" ] || fail "libtagtree.a is not installed in $libdir"
else
    [ ! -e "$libdir/libtagtree.a" ] || fail "libtagtree.a is installed, yet not built"
fi
[ -L "$libdir/libtagtree.so" ] || fail "libtagtree.so is not a link to the versioned library"
# The durable writer is private to the library: out of the public folder,
# found through the library's RUNPATH.
[ ! -e "$libdir/libstowage.so" ] || fail "libstowage.so is installed in the public $libdir"
objdump -p "$libdir/libtagtree.so.0" | grep -q 'RUNPATH *\$ORIGIN/tagtree$' ||
    fail "libtagtree.so.0 has no RUNPATH \$ORIGIN/tagtree"

sh "$src/tests/consumer_test.sh" "$src" "$cmake" "$prefix" || failures=$((failures + 1))

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
