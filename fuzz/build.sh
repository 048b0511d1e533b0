# SPDX-License-Identifier: MIT
# Sourced by fuzz/run and fuzz/coverage: the targets and their build.
# fuzz_targets: every target, as fuzz/CMakeLists.txt names them, one a line.
fuzz_targets() {
    sed -n 's/^tagtree_fuzzer(\([a-z_]*\) .*/\1/p' fuzz/CMakeLists.txt
}

# fuzz_build DIR CMAKE-ARG...: the main project with the fuzz targets, built
# with clang in DIR (made afresh when configured from another source).
fuzz_build() {
    local dir=$1
    shift
    grep -qsx "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$dir/CMakeCache.txt" || rm -rf "$dir"
    CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAGTREE_BUILD_FUZZERS=ON \
        -DTAGTREE_BUILD_TESTS=OFF "$@" >/dev/null
    cmake --build "$dir" -j"${FUZZ_BUILD_JOBS:-${TAGTREE_JOBS:-8}}" --target tagtree_fuzzers >/dev/null
}
