# SPDX-License-Identifier: MIT
# What the cross builds share (included by cmake/<triplet>.cmake, which sets
# TAGTREE_CROSS_TRIPLET, CMAKE_SYSTEM_PROCESSOR and TAGTREE_CROSS_QEMU):
# Debian's cross compiler for the triplet, a sysroot of Debian's packages
# for that architecture that scripts/cross.sh makes (-DTAGTREE_SYSROOT=DIR),
# and the programs run under qemu's user-mode emulator with that sysroot as
# their root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TAGTREE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TAGTREE_CROSS_TRIPLET}-g++)

if(NOT IS_DIRECTORY "${TAGTREE_SYSROOT}")
  message(FATAL_ERROR "TAGTREE_SYSROOT does not name a sysroot folder: '${TAGTREE_SYSROOT}'")
endif()
# Kept for the configure runs of try_compile and of the tests' consumers.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAGTREE_SYSROOT)
set(tagtree_libdirs
    "${TAGTREE_SYSROOT}/usr/lib/${TAGTREE_CROSS_TRIPLET}:${TAGTREE_SYSROOT}/lib/${TAGTREE_CROSS_TRIPLET}")

# Libraries and packages from the sysroot, programs from the build machine.
set(CMAKE_FIND_ROOT_PATH "${TAGTREE_SYSROOT}" /usr/${TAGTREE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR}
    "${TAGTREE_SYSROOT}/usr/lib/${TAGTREE_CROSS_TRIPLET}/pkgconfig:${TAGTREE_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${TAGTREE_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")

# The sysroot's libraries name their own dependencies (libmount, pcre2 ...).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${tagtree_libdirs}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${tagtree_libdirs}")

set(CMAKE_CROSSCOMPILING_EMULATOR ${TAGTREE_CROSS_QEMU} -L "${TAGTREE_SYSROOT}")
