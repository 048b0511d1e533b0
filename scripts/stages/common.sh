# SPDX-License-Identifier: MIT
# Sourced by every stage: the project root as working folder, the package
# helper, and the settings all stages share.
# TAGTREE_BUILD_DIR names the normal build folder (default build); the
# other builds go beside it, with "-release", "-clang", "-package",
# "-package-noopt", "-sanitize", "-tsan", "-bench", "-types", "-mipsel",
# "-mips" or "-s390x" appended (and the stages' outputs in "-stages").
# TAGTREE_JOBS caps the parallel jobs (default: all processors).
set -euo pipefail
tagtree_stage_argument=${1:-}
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
. scripts/packages.sh

# The stages of scripts/test, in the order they run; each is the script of
# that name in this folder, whose first comment line says what it does.
TAGTREE_STAGE_ORDER="lint build test types release clang abi package sanitize tsan valgrind fuzz bench mipsel s390x"

# needs PKG...: what the stage needs, stated once at its top: the Debian
# packages are installed where missing (ensure_packages). `STAGE --packages`
# prints them instead and ends the stage there; scripts/stages/install
# gathers a run's packages that way.
needs() {
    if [ "$tagtree_stage_argument" = --packages ]; then
        echo "$@"
        exit 0
    fi
    ensure_packages "$@"
}

jobs=${TAGTREE_JOBS:-$(nproc)}
build=${TAGTREE_BUILD_DIR:-build}

# configure DIR CMAKE-ARG...: a build folder with warnings as errors.
configure() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DTAGTREE_WERROR=ON "$@" >/dev/null
}

# run_suite DIR CTEST-ARG...: the suite of the build in DIR, with the
# output of each failed test and the reason of each skipped one.
run_suite() {
    local dir=$1 status=0 junit
    shift
    junit=$(cd "$dir" && pwd)/suite.xml
    rm -f "$junit"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" --output-junit "$junit" "$@" || status=$?
    [ ! -f "$junit" ] || python3 scripts/skip-reasons "$junit"
    return "$status"
}

# use_test_environment: the environment of tests/environment exported, for
# the test programs a stage starts (ctest gives it to those it starts too).
use_test_environment() {
    set -a
    . tests/environment
    set +a
}

# build_and_test DIR CMAKE-ARG...: a build with warnings as errors, and the
# whole suite on it.
build_and_test() {
    local dir=$1
    configure "$@"
    cmake --build "$dir" -j"$jobs"
    run_suite "$dir"
}

# configure_normal: the normal build's folder, release with debug
# information, configured (the stages that use it, and scripts/run-example).
configure_normal() {
    configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
}

# build_normal: the normal build made or brought up to date.
build_normal() {
    configure_normal
    cmake --build "$build" -j"$jobs"
}
