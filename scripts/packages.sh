# SPDX-License-Identifier: MIT
# Installing what the build needs: sourced by the scripts in this folder.
# ensure_packages PKG...: installs the missing Debian packages when run as
# root (apt-get update once per run), otherwise names them and fails.

tagtree_apt_updated=
ensure_packages() {
    missing=
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing="$missing $pkg"
        fi
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" != 0 ]; then
        echo "missing packages:$missing" >&2
        echo "install them with: sudo apt-get install$missing" >&2
        return 1
    fi
    if [ -z "$tagtree_apt_updated" ]; then
        apt-get update -qq
        tagtree_apt_updated=1
    fi
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

# What building the library and its tests needs.
TAGTREE_BUILD_PACKAGES="cmake make g++ pkg-config libglib2.0-dev libexpat1-dev libgtest-dev libxml2-dev binutils attr acl"

# What the tool's tests compare it with and watch it through: xmlstarlet's
# values, Python's own XML reader for fmt's data, strace to count saves.
TAGTREE_TOOL_TEST_PACKAGES="xmlstarlet python3 strace"

# What the benchmark (scripts/bench) needs besides the build (valgrind:
# callgrind counts instructions).
TAGTREE_BENCH_PACKAGES="libbenchmark-dev libxml2-dev libpugixml-dev libtinyxml2-dev python3 python3-matplotlib time valgrind"

# What the sanitizer, valgrind and fuzzing stages of scripts/test need.
TAGTREE_CHECK_PACKAGES="clang libclang-rt-14-dev valgrind llvm"

# What the clang stage of scripts/test needs.
TAGTREE_CLANG_PACKAGES="clang"

# What building the Debian packages (scripts/package) needs.
TAGTREE_PACKAGE_PACKAGES="debhelper dpkg-dev lintian"

# What the ABI comparison (scripts/abi) needs.
TAGTREE_ABI_PACKAGES="abigail-tools"

# What the lint stage of scripts/test needs.
TAGTREE_LINT_PACKAGES="clang-format clang-tidy"

# What the 32-bit MIPS cross build needs on this machine: the cross
# compiler, the binutils and the emulator, and python3 for the table of
# stripped sizes (bench/footprint.py); scripts/mipsel.sh lists the mipsel
# packages its sysroot is made of.
TAGTREE_MIPSEL_HOST_PACKAGES="g++-mipsel-linux-gnu binutils-mipsel-linux-gnu qemu-user-static python3"
