#!/bin/sh
# SPDX-License-Identifier: MIT
# The library exports exactly its API: the tagtree_ functions that its
# version script names, each at the version node TAGTREE_0, and no other
# dynamic symbol (no C++ runtime, template or helper symbols).
#   exported_symbols.sh LIBRARY HEADER MAP [NM OBJDUMP]   (the target's binutils)
set -eu
lib=$1
header=$2
map=$3
nm=${4:-nm}
objdump=${5:-objdump}
# Fails with what, and the difference, when the lists expected and actual
# differ.
same_list() {
    [ "$2" = "$3" ] && return 0
    echo "$1"
    printf '%s\n' "$2" > "${TMPDIR:-/tmp}/tagtree-expected.$$"
    printf '%s\n' "$3" | diff "${TMPDIR:-/tmp}/tagtree-expected.$$" - || true
    rm -f "${TMPDIR:-/tmp}/tagtree-expected.$$"
    exit 1
}
# The API is what the version script lists and the public header declares:
# one TAGTREE_API line per function, as the manual pages are made from it.
expected=$(sed -n 's/^ *\(tagtree_[a-z_]*\);$/\1/p' "$map" | sort -u)
count=$(printf '%s\n' "$expected" | wc -l)
declared=$(sed -n 's/^TAGTREE_API .*\(tagtree_[a-z_]*\)(.*/\1/p' "$header" | sort -u)
same_list "the header declares other functions than the version script's $count:" \
    "$expected" "$declared"
version=TAGTREE_0
expected=$(printf '%s\n' "$expected" | sed "s/\$/@@$version/")
# The version node itself is the one absolute symbol.
nodes=$("$nm" -D --defined-only "$lib" | awk '$2 == "A" {print $3}')
[ "$nodes" = "$version" ] || { echo "version nodes: $nodes"; exit 1; }
actual=$("$nm" -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | sort -u)
same_list "exported symbols differ from the API:" "$expected" "$actual"
# Every export is a function.
if "$nm" -D --defined-only "$lib" | awk '$2 != "A" {print $2}' | grep -qv '^T$'; then
    echo "an exported symbol is not a function:"
    "$nm" -D --defined-only "$lib" | grep -v ' T '
    exit 1
fi
soname=$("$objdump" -p "$lib" | awk '/SONAME/ {print $2}')
[ "$soname" = "libtagtree.so.0" ] || { echo "SONAME is '$soname'"; exit 1; }
# Saving goes through the durable writer of libstowage.so.
"$objdump" -p "$lib" | awk '/NEEDED/ {print $2}' | grep -qx 'libstowage.so' ||
    { echo "libstowage.so is not a needed library"; exit 1; }
"$nm" -D --undefined-only "$lib" | grep -q ' stowage_set_file_contents_with_sync@STOWAGE_0$' ||
    { echo "the durable writer is not bound at its version node STOWAGE_0"; exit 1; }
echo "exports: $count tagtree_ functions at $version, SONAME $soname, needs libstowage.so"
