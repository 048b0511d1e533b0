# SPDX-License-Identifier: MIT
# The cross builds whose programs run under qemu (mipsel: 32-bit MIPS, o32;
# s390x: 64-bit big-endian), sourced after scripts/packages.sh by
# scripts/mipsel.sh (so by scripts/bench and the mipsel stage) and the
# s390x stage; cross_suite needs scripts/stages/common.sh too.
#   cross_sysroot ARCH          makes the sysroot from Debian's ARCH packages
#                               unless the cached one holds today's versions
#   cross_configure ARCH DIR ARG...  configures a cross build in DIR
#   cross_run ARCH PROGRAM ARG...    runs a program of ARCH under qemu
#   cross_suite ARCH DIR        builds everything in DIR and runs the suite
#   cross_versions ARCH         the expat and GLib tested, beside the host's
# TAGTREE_MIPSEL_SYSROOT and TAGTREE_S390X_SYSROOT name the sysroot
# folders. By default they outlive a clean clone: in /var/cache/tagtree for
# root (readable by the other users that some tests run the tool as),
# otherwise in the user's cache folder.

# What the library, its tests and the tool link, with what GLib links, and
# the C and C++ run-times that the emulator loads them with; each is
# unpacked into the sysroot. mipsel's also holds the benchmark's peers,
# for the memory measurement.
TAGTREE_CROSS_PACKAGES="libc6 libstdc++6 libgcc-s1 libglib2.0-0 libglib2.0-dev
libpcre2-8-0 libpcre2-dev
libffi8 libffi-dev zlib1g zlib1g-dev libmount1 libmount-dev libblkid1 libblkid-dev
libselinux1 libselinux1-dev libsepol2 libsepol-dev
libexpat1 libexpat1-dev libgtest-dev
libxml2 libxml2-dev libicu72 liblzma5"
TAGTREE_MIPSEL_PACKAGES="$TAGTREE_CROSS_PACKAGES
libpugixml1v5 libpugixml-dev libtinyxml2-9 libtinyxml2-dev"
TAGTREE_S390X_PACKAGES=$TAGTREE_CROSS_PACKAGES

if [ "$(id -u)" = 0 ]; then
    tagtree_cross_cache=/var/cache/tagtree
else
    tagtree_cross_cache=${XDG_CACHE_HOME:-$HOME/.cache}/tagtree
fi
TAGTREE_MIPSEL_SYSROOT=${TAGTREE_MIPSEL_SYSROOT:-$tagtree_cross_cache/mipsel-sysroot}
TAGTREE_S390X_SYSROOT=${TAGTREE_S390X_SYSROOT:-$tagtree_cross_cache/s390x-sysroot}

# cross_setting ARCH NAME: TAGTREE_<ARCH>_<NAME>.
cross_setting() {
    local name
    name=TAGTREE_$(echo "$1" | tr '[:lower:]' '[:upper:]')_$2
    echo "${!name}"
}

cross_triplet() {
    echo "$1-linux-gnu"
}

# cross_candidates ARCH: PKG:ARCH=VERSION for each package of the sysroot,
# the version apt would fetch today (security updates included wherever
# the registry serves them for ARCH); fails when apt knows no such package.
cross_candidates() {
    local arch=$1 packages
    packages=$(cross_setting "$arch" PACKAGES)
    # shellcheck disable=SC2046
    LC_ALL=C apt-cache policy $(printf "%s:$arch " $packages) 2>/dev/null |
        awk -v wanted="$(echo $packages | wc -w)" '
            /^[^ ]/ {name = substr($1, 1, length($1) - 1)}
            /^  Candidate:/ {if ($2 == "(none)") exit 1; print name "=" $2; found++}
            END {if (found != wanted) exit 1}'
}

cross_sysroot() {
    local arch=$1 root stamp debs
    root=$(cross_setting "$arch" SYSROOT)
    # apt needs the package lists of the architecture; the packages are
    # only unpacked, since installing them beside the amd64 ones conflicts
    # where versions differ.
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        if ! tagtree_may_install; then
            if [ -f "$root/.packages" ]; then
                echo "$arch sysroot: $root (cached; this machine has no $arch package lists)"
                return 0
            fi
            echo "run as root once, or: sudo dpkg --add-architecture $arch && sudo apt-get update" >&2
            return 1
        fi
        echo "$arch sysroot: adding the $arch architecture to dpkg (dpkg --add-architecture $arch)"
        dpkg --add-architecture "$arch"
        TAGTREE_APT_UPDATED=
    fi
    if tagtree_may_install; then
        apt_update
    fi
    if ! stamp=$(cross_candidates "$arch"); then
        if [ -f "$root/.packages" ]; then
            echo "$arch sysroot: $root (cached; apt does not list all its packages)"
            return 0
        fi
        echo "apt knows not all of the $arch packages: run apt-get update as root" >&2
        return 1
    fi
    if [ -f "$root/.packages" ] && [ "$(cat "$root/.packages")" = "$stamp" ]; then
        echo "$arch sysroot: $root (cached, today's versions)"
        return 0
    fi
    echo "$arch sysroot: making $root from Debian's $arch packages"
    debs=$(mktemp -d)
    chmod a+rwx "$debs"  # apt downloads as its own user
    rm -rf "$root"
    mkdir -p "$root"
    # shellcheck disable=SC2046
    (cd "$debs" && apt-get download -qq $(printf '%s\n' $stamp)) >>"$TAGTREE_APT_LOG" 2>&1 || {
        tail -n 20 "$TAGTREE_APT_LOG" >&2
        echo "apt-get download failed (log in $TAGTREE_APT_LOG)" >&2
        rm -rf "$debs"
        return 1
    }
    for deb in "$debs"/*.deb; do
        dpkg-deb -x "$deb" "$root"
    done
    rm -rf "$debs"
    # Absolute links (libexpat.so -> /lib/...) would point at the build
    # machine's own files: point them into the sysroot.
    find "$root" -type l -lname '/*' | while read -r link; do
        ln -sfn "$root$(readlink "$link")" "$link"
    done
    echo "$stamp" >"$root/.packages"
}

cross_configure() {
    local arch=$1 dir=$2
    shift 2
    cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$(cross_triplet "$arch").cmake" \
        -DTAGTREE_SYSROOT="$(cross_setting "$arch" SYSROOT)" "$@" >/dev/null
}

cross_run() {
    local arch=$1
    shift
    "qemu-$arch-static" -L "$(cross_setting "$arch" SYSROOT)" "$@"
}

# cross_versions ARCH: which expat and GLib the sysroot holds, beside the
# host's, and whether they differ.
cross_versions() {
    local arch=$1 stamp tested host
    stamp=$(cat "$(cross_setting "$arch" SYSROOT)/.packages")
    tested="expat $(printf '%s\n' $stamp | sed -n "s/^libexpat1:$arch=//p"), GLib $(printf '%s\n' $stamp | sed -n "s/^libglib2.0-0:$arch=//p")"
    host=$(host_library_versions)
    echo "$arch tested with: $tested"
    echo "host has:           $host"
    if [ "$tested" != "$host" ]; then
        echo "$arch: these differ from the host's (the registry serves no newer $arch packages)"
    fi
}

# cross_suite ARCH DIR: the library, the tool and the whole suite built in
# DIR (RelWithDebInfo, warnings as errors) and run under qemu.
cross_suite() {
    local arch=$1 dir=$2
    cross_sysroot "$arch"
    cross_configure "$arch" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAGTREE_WERROR=ON
    cmake --build "$dir" -j"$jobs"
    cross_versions "$arch"
    run_suite "$dir"
}
