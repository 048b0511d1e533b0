# SPDX-License-Identifier: MIT
# Installing what the build needs: sourced by the scripts in this folder.
# ensure_packages PKG...: installs the missing Debian packages when run as
# root (apt-get update once per run), otherwise names them and fails; so
# does root with TAGTREE_NO_INSTALL=1 (scripts/test --no-install). apt's
# and debconf's output goes to the log TAGTREE_APT_LOG names (by default
# /var/cache/tagtree/apt.log for root), with a line here saying what was done.

tagtree_may_install() {
    [ "$(id -u)" = 0 ] && [ "${TAGTREE_NO_INSTALL:-0}" != 1 ]
}

if [ "$(id -u)" = 0 ]; then
    TAGTREE_APT_LOG=${TAGTREE_APT_LOG:-/var/cache/tagtree/apt.log}
else
    TAGTREE_APT_LOG=${TAGTREE_APT_LOG:-${XDG_CACHE_HOME:-$HOME/.cache}/tagtree/apt.log}
fi

# apt_quietly ARG...: apt-get ARG... with its output in the log; on failure
# the log's end is shown.
apt_quietly() {
    mkdir -p "$(dirname "$TAGTREE_APT_LOG")"
    echo "== $(date -u '+%F %T') apt-get $*" >>"$TAGTREE_APT_LOG"
    if ! DEBIAN_FRONTEND=noninteractive apt-get "$@" >>"$TAGTREE_APT_LOG" 2>&1; then
        tail -n 30 "$TAGTREE_APT_LOG" >&2
        echo "apt-get $1 failed (log in $TAGTREE_APT_LOG)" >&2
        return 1
    fi
}

# apt_update: the package lists, fetched once per run of scripts/test
# (TAGTREE_APT_UPDATED is passed on to the stages it runs).
apt_update() {
    [ -n "${TAGTREE_APT_UPDATED:-}" ] && return 0
    apt_quietly update
    export TAGTREE_APT_UPDATED=1
}

ensure_packages() {
    missing=
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing="$missing $pkg"
        fi
    done
    [ -z "$missing" ] && return 0
    if ! tagtree_may_install; then
        echo "missing packages:$missing" >&2
        echo "install them with: sudo apt-get install$missing" >&2
        return 1
    fi
    apt_update
    # shellcheck disable=SC2086
    apt_quietly install -y --no-install-recommends $missing
    echo "installed:$missing (log in $TAGTREE_APT_LOG)"
}

# package_version PKG: the installed version of a Debian package, or "none".
package_version() {
    dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo none
}

# host_library_versions: the expat and GLib this machine builds and runs with.
host_library_versions() {
    echo "expat $(package_version libexpat1), GLib $(package_version libglib2.0-0)"
}

# What the library links: upgraded to the versions the registry serves
# today by scripts/stages/install, as root.
TAGTREE_LINKED_PACKAGES="libexpat1 libexpat1-dev libglib2.0-0 libglib2.0-dev"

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
# compilers (little-endian to run the suite, big-endian to compile the
# library), the binutils and the emulator, and python3 for the table of
# stripped sizes (bench/footprint.py) and the big-endian compile
# (scripts/compile-mips); scripts/cross.sh lists the mipsel packages its
# sysroot is made of.
TAGTREE_MIPSEL_HOST_PACKAGES="g++-mipsel-linux-gnu binutils-mipsel-linux-gnu qemu-user-static python3
g++-mips-linux-gnu"

# What the big-endian (s390x) cross build needs on this machine; its
# sysroot's packages are scripts/cross.sh's.
TAGTREE_S390X_HOST_PACKAGES="g++-s390x-linux-gnu binutils-s390x-linux-gnu qemu-user-static"
