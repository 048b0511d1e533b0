#!/bin/sh
# The library exports exactly its API: the 26 tagtree_ functions, each at
# the version node TAGTREE_0, and no other dynamic symbol (no C++ runtime,
# template or helper symbols).
#   exported_symbols.sh LIBRARY [NM OBJDUMP]   (the target's binutils)
set -eu
lib=$1
nm=${2:-nm}
objdump=${3:-objdump}
expected='tagtree_add_attribute
tagtree_add_child
tagtree_create_node
tagtree_find_tag
tagtree_find_tag_with_attribute
tagtree_find_tags
tagtree_find_tags_with_attribute
tagtree_free_tree
tagtree_get_all_tags
tagtree_get_attribute
tagtree_get_attribute_value
tagtree_get_xml
tagtree_get_xml_escape_newline
tagtree_iterate_depth
tagtree_iterate_width
tagtree_load_file
tagtree_load_file_no_ns
tagtree_parse_string
tagtree_parse_string_no_ns
tagtree_remove_attribute
tagtree_remove_node
tagtree_save_file
tagtree_set_name
tagtree_set_namespace
tagtree_set_text
tagtree_unlink_node'
version=TAGTREE_0
expected=$(printf '%s\n' "$expected" | sed "s/\$/@@$version/")
# The version node itself is the one absolute symbol.
nodes=$("$nm" -D --defined-only "$lib" | awk '$2 == "A" {print $3}')
[ "$nodes" = "$version" ] || { echo "version nodes: $nodes"; exit 1; }
actual=$("$nm" -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | sort -u)
if [ "$actual" != "$expected" ]; then
    echo "exported symbols differ from the API:"
    printf '%s\n' "$expected" > "${TMPDIR:-/tmp}/tagtree-expected.$$"
    printf '%s\n' "$actual" | diff "${TMPDIR:-/tmp}/tagtree-expected.$$" - || true
    rm -f "${TMPDIR:-/tmp}/tagtree-expected.$$"
    exit 1
fi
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
echo "exports: 26 tagtree_ functions at $version, SONAME $soname, needs libstowage.so"
