# SPDX-License-Identifier: MIT
# The 32-bit MIPS (mipsel, o32) cross build: sourced by scripts/test-mipsel
# and scripts/bench after scripts/packages.sh.
#   mipsel_sysroot           makes the sysroot from Debian's mipsel packages
#                            unless the cached one is complete
#   mipsel_configure DIR ARG...  configures a cross build in DIR
#   mipsel_run PROGRAM ARG...    runs a mipsel program under qemu
# TAGTREE_MIPSEL_SYSROOT names the sysroot folder. By default it outlives a
# clean clone: in /var/cache/tagtree for root (readable by the other users
# that some tests run the tool as), otherwise in the user's cache folder.

# What the library, its tests and the memory benchmark link, with what
# GLib links, and the C and C++ runtimes that the emulator loads them with;
# each is unpacked into the sysroot.
TAGTREE_MIPSEL_PACKAGES="libc6 libstdc++6 libgcc-s1 libglib2.0-0 libglib2.0-dev
libpcre2-8-0 libpcre2-dev
libffi8 libffi-dev zlib1g zlib1g-dev libmount1 libmount-dev libblkid1 libblkid-dev
libselinux1 libselinux1-dev libsepol2 libsepol-dev
libexpat1 libexpat1-dev libgtest-dev
libxml2 libxml2-dev libicu72 liblzma5
libpugixml1v5 libpugixml-dev libtinyxml2-9 libtinyxml2-dev"

if [ "$(id -u)" = 0 ]; then
    TAGTREE_MIPSEL_SYSROOT=${TAGTREE_MIPSEL_SYSROOT:-/var/cache/tagtree/mipsel-sysroot}
else
    TAGTREE_MIPSEL_SYSROOT=${TAGTREE_MIPSEL_SYSROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/tagtree/mipsel-sysroot}
fi

mipsel_sysroot() {
    ensure_packages $TAGTREE_MIPSEL_HOST_PACKAGES
    local root=$TAGTREE_MIPSEL_SYSROOT stamp
    stamp=$(echo $TAGTREE_MIPSEL_PACKAGES)
    if [ -f "$root/.packages" ] && [ "$(cat "$root/.packages")" = "$stamp" ]; then
        echo "mipsel sysroot: $root (cached)"
        return 0
    fi
    echo "mipsel sysroot: making $root from Debian's mipsel packages"
    # apt needs the mipsel package lists; the packages are only unpacked,
    # since installing them beside the amd64 ones conflicts where versions differ.
    if ! dpkg --print-foreign-architectures | grep -qx mipsel; then
        if [ "$(id -u)" != 0 ]; then
            echo "run as root once, or: sudo dpkg --add-architecture mipsel && sudo apt-get update" >&2
            return 1
        fi
        dpkg --add-architecture mipsel
        apt-get update -qq
    elif [ "$(id -u)" = 0 ] && ! apt-cache show libglib2.0-0:mipsel >/dev/null 2>&1; then
        apt-get update -qq
    fi
    local debs
    debs=$(mktemp -d)
    chmod a+rwx "$debs"  # apt downloads as its own user
    rm -rf "$root"
    mkdir -p "$root"
    (cd "$debs" && apt-get download -qq $(printf '%s:mipsel ' $TAGTREE_MIPSEL_PACKAGES))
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

mipsel_configure() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mipsel-linux-gnu.cmake" \
        -DTAGTREE_SYSROOT="$TAGTREE_MIPSEL_SYSROOT" "$@" >/dev/null
}

mipsel_run() {
    qemu-mipsel-static -L "$TAGTREE_MIPSEL_SYSROOT" "$@"
}
