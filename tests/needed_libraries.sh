#!/bin/sh
# SPDX-License-Identifier: MIT
# The shipped libraries need no C++ run-time library: libtagtree.so.0
# needs exactly libc, expat, GLib (with what GLib's pkg-config file links)
# and libstowage (and maybe glibc's dynamic loader), and neither it nor
# libtagtree.a refers to a symbol of libstdc++ or of the unwinder in
# libgcc_s. readelf reads the ELF files of
# any target, so the same check holds for a cross build, and for every
# build type and flags (below -O2 and under the sanitizers too, where the
# optimiser leaves in calls that it drops otherwise).
#   needed_libraries.sh --plain|--sanitized LIBRARY STATIC-LIBRARY|- GLIB-LIBRARY...
#   (--sanitized: the sanitizers' run-time libraries may be needed too;
#   GLIB-LIBRARY: the names pkg-config gives for glib-2.0, as in -lNAME)
set -eu
mode=$1
lib=$2
static=$3
shift 3
failures=0
fail() {
    failures=$((failures + 1))
    echo "FAIL: $*"
}

allowed="libc.so.6 libexpat.so.1 libstowage.so"
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort)
for name in $needed; do
    ok=
    for known in $allowed; do
        [ "$name" = "$known" ] && ok=1
    done
    case $mode:$name in --sanitized:lib[atl]san.so.* | --sanitized:lib*ubsan.so.* | --sanitized:libhwasan.so.*) ok=1 ;; esac
    # glibc's dynamic loader, which serves the thread-local reads
    # (__tls_get_addr): ld-linux-x86-64.so.2, ld.so.1 on MIPS, ld64.so.1 ...
    case $name in ld-linux*.so.* | ld.so.* | ld64.so.*) ok=1 ;; esac
    # GLib's libraries by their SONAME, libglib-2.0.so.0 and the like.
    for glib in "$@"; do
        case $name in "lib$glib.so."*) ok=1 ;; esac
    done
    [ -n "$ok" ] || fail "$(basename "$lib") needs $name"
done
for name in $allowed "lib$1.so.*"; do
    printf '%s\n' "$needed" | grep -qx "$(printf '%s' "$name" | sed 's/\./\\./g; s/\*/.*/')" ||
        fail "$(basename "$lib") does not need $name"
done

# C++ run-time symbols: mangled names, the C++ ABI's (__cxa_*, but those
# glibc provides), the personality routine, the unwinder, and whatever is
# bound at libstdc++'s or libgcc_s's version nodes.
cxx_runtime='^(_Z|__cxa_|__gxx_|__gcc_personality|_Unwind_)|@(GLIBCXX|CXXABI|GCC)_'
from_libc='^__cxa_(finalize|atexit|thread_atexit_impl)(@|$)'
undefined=$(readelf --dyn-syms -W "$lib" | awk '$7 == "UND" && $8 != "" {print $8}')
found=$(printf '%s\n' "$undefined" | grep -E "$cxx_runtime" | grep -Ev "$from_libc" || true)
[ -z "$found" ] || fail "$(basename "$lib") refers to the C++ run-time library:" $found

# In the archive, a member's reference to another's routine is fine: only
# what no member defines must come from elsewhere.
if [ "$static" != - ]; then
    found=$(readelf -s -W "$static" | awk '
        NF >= 8 && $1 ~ /^[0-9]+:$/ {
            if ($7 == "UND") wanted[$8] = 1; else if ($5 != "LOCAL") defined[$8] = 1
        }
        END { for (s in wanted) if (!(s in defined)) print s }' |
        grep -E "$cxx_runtime" | grep -Ev "$from_libc" || true)
    [ -z "$found" ] || fail "$(basename "$static") refers to the C++ run-time library:" $found
fi

if [ "$failures" -ne 0 ]; then
    echo "$(basename "$lib") needs:" $needed
    exit 1
fi
echo "$(basename "$lib") needs:" $needed "(no C++ run-time library)"
