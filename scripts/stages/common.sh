# Sourced by every stage: the project root as working folder, the package
# helper, and the settings all stages share.
# TAGTREE_BUILD_DIR names the normal build folder (default build); the
# other builds go beside it, with "-release", "-clang", "-package",
# "-sanitize", "-tsan", "-bench" or "-mipsel" appended. TAGTREE_JOBS caps
# the parallel jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/packages.sh

jobs=${TAGTREE_JOBS:-$(nproc)}
build=${TAGTREE_BUILD_DIR:-build}

# configure DIR CMAKE-ARG...: a build folder with warnings as errors.
configure() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DTAGTREE_WERROR=ON "$@" >/dev/null
}

# build_and_test DIR CMAKE-ARG...: a build with warnings as errors, and the
# whole suite on it.
build_and_test() {
    local dir=$1
    ensure_packages $TAGTREE_TOOL_TEST_PACKAGES
    configure "$@"
    cmake --build "$dir" -j"$jobs"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

# build_normal: the normal build, release with debug information, made or
# brought up to date (the build stage, and the stages that use it).
build_normal() {
    ensure_packages $TAGTREE_BUILD_PACKAGES
    configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build" -j"$jobs"
}
