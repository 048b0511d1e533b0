#!/bin/sh
# Installs the build into a temporary prefix and builds an example against
# it twice, with pkg-config and with find_package(tagtree), then runs both
# and the installed tool. A cross build (TAGTREE_SYSROOT, TAGTREE_TOOLCHAIN_FILE,
# TAGTREE_EMULATOR, CC, LDFLAGS and PKG_CONFIG_LIBDIR set) installs into a
# view of the target's sysroot, builds the consumers with its toolchain and
# runs them through the emulator.
#   install_test.sh BUILD-DIR SOURCE-DIR CMAKE-COMMAND
set -u
build=$1
src=$2
cmake=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
stage=
cmake_cross=
ldflags=
emulate=
if [ -n "${TAGTREE_SYSROOT:-}" ]; then
    # The sysroot's own folders beside the install: pkg-config and CMake see
    # both under one root.
    stage=$work/sysroot
    mkdir "$stage"
    ln -s "$TAGTREE_SYSROOT/usr" "$TAGTREE_SYSROOT/lib" "$stage/"
    prefix=/opt/tagtree
    PKG_CONFIG_SYSROOT_DIR=$stage
    export PKG_CONFIG_SYSROOT_DIR
    # Where the cross linker finds the dependencies of the sysroot's libraries.
    ldflags=${LDFLAGS:-}
    # These two are split into words where used.
    cmake_cross="-DCMAKE_TOOLCHAIN_FILE=$TAGTREE_TOOLCHAIN_FILE -DTAGTREE_SYSROOT=$stage"
    emulate="$TAGTREE_EMULATOR -L $stage"
fi
failures=0
# In a sanitizer build the installed library pulls in the ASan runtime,
# which the consumers built here do not link first.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS

fail() {
    failures=$((failures + 1))
    echo "FAIL: $*"
}

# step DESCRIPTION COMMAND...: runs it with its output in a log shown on failure.
step() {
    description=$1
    shift
    if "$@" >"$work/log" 2>&1; then
        echo "ok: $description"
    else
        fail "$description"
        sed 's/^/    /' "$work/log"
    fi
}

step "cmake --install into a temporary prefix" env DESTDIR="$stage" \
    "$cmake" --install "$build" --prefix "$prefix"

pcfile=$(find "$stage$prefix" -name tagtree.pc | head -n 1)
libdir=$(dirname "$(dirname "$pcfile")")
for file in bin/tagtree share/man/man1/tagtree.1 include/tagtree.h; do
    [ -f "$stage$prefix/$file" ] || fail "$file is not installed"
done
for file in libtagtree.so libtagtree.so.0 libstowage.so cmake/tagtree/tagtreeConfig.cmake \
            cmake/tagtree/tagtreeConfigVersion.cmake; do
    [ -e "$libdir/$file" ] || fail "$file is not installed in $libdir"
done
[ -L "$libdir/libtagtree.so" ] || fail "libtagtree.so is not a link to the versioned library"
grep -qx "prefix=$prefix" "$pcfile" || fail "tagtree.pc does not name the install prefix"
grep -qx 'Requires: glib-2.0' "$pcfile" || fail "tagtree.pc does not require glib-2.0"

echo "== with pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
step "cc \$(pkg-config --cflags --libs tagtree)" \
    "${CC:-cc}" -o "$work/find_edit_pc" "$src/examples/find_edit.c" $(pkg-config --cflags --libs tagtree) \
    $ldflags
step "the pkg-config build runs" env LD_LIBRARY_PATH="$libdir" \
    $emulate "$work/find_edit_pc" "$src/examples/sample.xml"
grep -q '<iface>eth3</iface>' "$work/log" || fail "the pkg-config build printed no edited tree"

echo "== with find_package(tagtree)"
mkdir "$work/consumer"
cp "$src/examples/find_edit.c" "$work/consumer/"
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(consumer LANGUAGES C)
find_package(tagtree 0.1 REQUIRED)
add_executable(find_edit find_edit.c)
target_link_libraries(find_edit PRIVATE tagtree::tagtree)
CMAKE
step "configure a project using find_package(tagtree)" \
    "$cmake" -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" $cmake_cross
step "build it" "$cmake" --build "$work/consumer/build"
step "the CMake build runs" $emulate "$work/consumer/build/find_edit" "$src/examples/sample.xml"
grep -q '<iface>eth3</iface>' "$work/log" || fail "the CMake build printed no edited tree"

echo "== the installed tool"
step "runs from the prefix without LD_LIBRARY_PATH" $emulate "$stage$prefix/bin/tagtree" find "$src/examples/sample.xml" iface
grep -qx "/config/net\[3\]/iface$(printf '\t')eth2" "$work/log" || fail "tagtree find printed no match"

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
