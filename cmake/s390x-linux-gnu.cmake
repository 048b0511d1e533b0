# SPDX-License-Identifier: MIT
# Cross build for 64-bit big-endian IBM Z (s390x) with Debian's cross
# compiler (cmake/debian-cross.cmake), tests under qemu: the big-endian
# machine that Debian releases for.
set(TAGTREE_CROSS_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TAGTREE_CROSS_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
