#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds an example against an installed libtagtree four ways, with
# pkg-config and with find_package(tagtree), each against the shared and
# (when installed) the static library, runs each build and the installed
# tool.
#   consumer_test.sh SOURCE-DIR CMAKE-COMMAND PREFIX [ROOT]
# The files lie under ROOT/PREFIX: ROOT is given for a tree unpacked from
# the Debian packages, whose tagtree.pc names PREFIX=/usr, not ROOT/usr.
# A cross build's install test sets TAGTREE_SYSROOT, TAGTREE_TOOLCHAIN_FILE,
# TAGTREE_EMULATOR, CC, LDFLAGS and PKG_CONFIG_LIBDIR: the consumers are built
# with the target's toolchain against a view of its sysroot that holds the
# install too, and run through the emulator.
set -u
src=$1
cmake=$2
prefix=$3
root=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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

# printed_edit: the example's output holds the edited tree.
printed_edit() {
    grep -q '<iface>eth3</iface>' "$work/log" || fail "$1 printed no edited tree"
}

# static_only PROGRAM: it needs no shared library at all.
static_only() {
    if objdump -p "$1" | grep -q NEEDED; then
        fail "$(basename "$1") needs shared libraries:"
        objdump -p "$1" | grep NEEDED
    fi
}

pcfile=$(find "$root$prefix" -name tagtree.pc | head -n 1)
[ -n "$pcfile" ] || { echo "FAIL: no tagtree.pc under $root$prefix"; exit 1; }
libdir=$(dirname "$(dirname "$pcfile")")
grep -qx "prefix=$prefix" "$pcfile" || fail "tagtree.pc does not name the prefix $prefix"
grep -qx 'Requires: glib-2.0' "$pcfile" || fail "tagtree.pc does not require glib-2.0"
if [ -n "$root" ]; then
    mkdir "$work/pkgconfig"
    sed "s|^prefix=.*|prefix=$root$prefix|" "$pcfile" >"$work/pkgconfig/tagtree.pc"
    PKG_CONFIG_PATH=$work/pkgconfig
else
    PKG_CONFIG_PATH=$libdir/pkgconfig
fi
export PKG_CONFIG_PATH
cc=${CC:-cc}
ldflags=
emulate=
cmake_cross=
if [ -n "${TAGTREE_SYSROOT:-}" ]; then
    view=$work/sysroot
    mkdir -p "$view$(dirname "$prefix")"
    ln -s "$TAGTREE_SYSROOT/usr" "$TAGTREE_SYSROOT/lib" "$view/"
    ln -s "$prefix" "$view$prefix"
    PKG_CONFIG_SYSROOT_DIR=$view
    export PKG_CONFIG_SYSROOT_DIR
    ldflags=${LDFLAGS:-}
    emulate="$TAGTREE_EMULATOR -L $view"
    cmake_cross="-DCMAKE_TOOLCHAIN_FILE=$TAGTREE_TOOLCHAIN_FILE -DTAGTREE_SYSROOT=$view"
fi

echo "== with pkg-config"
# shellcheck disable=SC2046
step "cc \$(pkg-config --cflags --libs tagtree)" \
    "$cc" -o "$work/find_edit_pc" "$src/examples/find_edit.c" $(pkg-config --cflags --libs tagtree) \
    $ldflags
step "it runs" env LD_LIBRARY_PATH="$libdir" $emulate "$work/find_edit_pc" "$src/examples/sample.xml"
printed_edit "the pkg-config build"
targets=tagtree::tagtree
if [ -e "$libdir/libtagtree.a" ]; then
    targets="$targets tagtree::tagtree_static"
    case " $(pkg-config --static --libs tagtree) " in
    *" -lstdc++ "* | *" -lgcc_s "*) fail "a static link of tagtree names the C++ run-time library" ;;
    esac
    # shellcheck disable=SC2046
    step "cc -static \$(pkg-config --static --cflags --libs tagtree)" \
        "$cc" -static -o "$work/find_edit_pc_static" "$src/examples/find_edit.c" \
        $(pkg-config --static --cflags --libs tagtree) $ldflags
    step "it runs" $emulate "$work/find_edit_pc_static" "$src/examples/sample.xml"
    printed_edit "the static pkg-config build"
    static_only "$work/find_edit_pc_static"
else
    echo "no libtagtree.a: no static builds"
fi

echo "== with find_package(tagtree)"
mkdir "$work/consumer"
cp "$src/examples/find_edit.c" "$work/consumer/"
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
# C++ enabled too: a C program that links tagtree is still linked as C.
project(consumer LANGUAGES C CXX)
find_package(tagtree 0.1 REQUIRED)
add_executable(find_edit find_edit.c)
target_link_libraries(find_edit PRIVATE ${TAGTREE_TARGET})
CMAKE
for target in $targets; do
    build=$work/consumer/build-${target#tagtree::}
    flags=
    [ "$target" = tagtree::tagtree_static ] && flags=-static
    step "configure a project linking $target" \
        "$cmake" -S "$work/consumer" -B "$build" -DCMAKE_PREFIX_PATH="$root$prefix" \
        -DTAGTREE_TARGET="$target" -DCMAKE_EXE_LINKER_FLAGS="$flags $ldflags" $cmake_cross
    step "build it" "$cmake" --build "$build"
    # By the C driver, and without the C++ run-time library.
    link=$(find "$build" -path '*find_edit.dir/link.txt' | head -n 1)
    c_compiler=$(sed -n 's/^set(CMAKE_C_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCCompiler.cmake)
    if [ "$(sed 's/ .*//' "$link")" != "$c_compiler" ]; then
        fail "the program linking $target is not linked by the C compiler: $(cat "$link")"
    fi
    if grep -q -e '-lstdc++' -e 'libstdc++' "$link"; then
        fail "the program linking $target links the C++ run-time library"
    fi
    step "it runs" $emulate "$build/find_edit" "$src/examples/sample.xml"
    printed_edit "the CMake build against $target"
    [ "$target" = tagtree::tagtree_static ] && static_only "$build/find_edit"
done

echo "== the installed tool"
# It carries a RUNPATH only when installed outside the system library folders.
tool=$root$prefix/bin/tagtree
if objdump -p "$tool" | grep -q RUNPATH; then
    step "runs from the prefix without LD_LIBRARY_PATH" $emulate "$tool" find \
        "$src/examples/sample.xml" iface
else
    step "runs with the library folder" env LD_LIBRARY_PATH="$libdir" \
        $emulate "$tool" find "$src/examples/sample.xml" iface
fi
grep -qx "/config/net\[3\]/iface$(printf '\t')eth2" "$work/log" || fail "tagtree find printed no match"

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
