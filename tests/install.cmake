# Installing into a temporary prefix and building an example against it.
add_test(NAME install
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${PROJECT_BINARY_DIR}
                 ${PROJECT_SOURCE_DIR} ${CMAKE_COMMAND} $<TARGET_EXISTS:tagtree_static>)
set_tests_properties(install PROPERTIES TIMEOUT 300)
if(CMAKE_CROSSCOMPILING)
  # The consumers are built with the same toolchain and run through the emulator.
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
  set_property(TEST install PROPERTY ENVIRONMENT
               "CC=${CMAKE_C_COMPILER}" "TAGTREE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}"
               "TAGTREE_SYSROOT=${TAGTREE_SYSROOT}" "TAGTREE_EMULATOR=${emulator}"
               "PKG_CONFIG_LIBDIR=$ENV{PKG_CONFIG_LIBDIR}" "LDFLAGS=${CMAKE_EXE_LINKER_FLAGS}")
endif()
