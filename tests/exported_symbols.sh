#!/bin/sh
# The library exports exactly its API: the 26 tagtree_ functions and no
# other dynamic symbol (no C++ runtime, template or helper symbols).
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
actual=$("$nm" -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u)
if [ "$actual" != "$expected" ]; then
    echo "exported symbols differ from the API:"
    printf '%s\n' "$expected" > "${TMPDIR:-/tmp}/tagtree-expected.$$"
    printf '%s\n' "$actual" | diff "${TMPDIR:-/tmp}/tagtree-expected.$$" - || true
    rm -f "${TMPDIR:-/tmp}/tagtree-expected.$$"
    exit 1
fi
# Every export is a function.
if "$nm" -D --defined-only "$lib" | awk '{print $2}' | grep -qv '^T$'; then
    echo "an exported symbol is not a function:"
    "$nm" -D --defined-only "$lib" | grep -v ' T '
    exit 1
fi
soname=$("$objdump" -p "$lib" | awk '/SONAME/ {print $2}')
[ "$soname" = "libtagtree.so.0" ] || { echo "SONAME is '$soname'"; exit 1; }
# Saving goes through the durable writer of libstowage.so.
"$objdump" -p "$lib" | awk '/NEEDED/ {print $2}' | grep -qx 'libstowage.so' ||
    { echo "libstowage.so is not a needed library"; exit 1; }
echo "exports: 26 tagtree_ functions, SONAME $soname, needs libstowage.so"
