# SPDX-License-Identifier: MIT
# Cross build for 32-bit little-endian MIPS (o32) with Debian's cross
# compiler (cmake/debian-cross.cmake), tests under qemu.
set(TAGTREE_CROSS_TRIPLET mipsel-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(TAGTREE_CROSS_QEMU qemu-mipsel-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
