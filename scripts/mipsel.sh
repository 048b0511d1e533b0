# SPDX-License-Identifier: MIT
# The 32-bit MIPS (mipsel, o32) cross build, by the names scripts/bench
# uses: sourced after scripts/packages.sh. The machinery is scripts/cross.sh's.
#   mipsel_sysroot               makes the sysroot unless the cached one is today's
#   mipsel_configure DIR ARG...  configures a cross build in DIR
#   mipsel_run PROGRAM ARG...    runs a mipsel program under qemu
. scripts/cross.sh

mipsel_sysroot() {
    ensure_packages $TAGTREE_MIPSEL_HOST_PACKAGES
    cross_sysroot mipsel
}

mipsel_configure() {
    cross_configure mipsel "$@"
}

mipsel_run() {
    cross_run mipsel "$@"
}
