#!/bin/sh
# SPDX-License-Identifier: MIT
# Every place that states the version agrees with the TAGTREE_VERSION_*
# macros of the header, which the build reads: the tool, the library's file
# name and SONAME, the Debian changelog and the manual pages.
#   version_test.sh SOURCE-DIR TOOL LIBRARY
set -u
src=$1
tool=$2
lib=$3
failures=0
fail() {
    failures=$((failures + 1))
    echo "FAIL: $*"
}

part() { sed -n "s/^#define TAGTREE_VERSION_$1 \([0-9][0-9]*\)\$/\1/p" "$src/include/tagtree.h"; }
major=$(part MAJOR)
minor=$(part MINOR)
micro=$(part MICRO)
version=$major.$minor.$micro
case $version in
*[!0-9.]* | .* | *..* | *.) echo "FAIL: the header's version macros give '$version'"; exit 1 ;;
esac

[ "$("$tool" --version)" = "tagtree $version" ] || fail "tagtree --version says '$("$tool" --version)'"
real=$(basename "$(readlink -f "$lib")")
[ "$real" = "libtagtree.so.$version" ] || fail "the library file is $real"
soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
[ "$soname" = "libtagtree.so.$major" ] || fail "the SONAME is $soname"
changelog=$(sed -n '1s/^libtagtree (\([^)-]*\)-[^)]*).*/\1/p' "$src/debian/changelog")
[ "$changelog" = "$version" ] || fail "debian/changelog is at '$changelog'"
for page in tools/tagtree.1 docs/tagtree.3; do
    grep -q "^\.TH .*\"libtagtree $major\.$minor\"" "$src/$page" || fail "$page names another version"
done

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "version $version everywhere"
