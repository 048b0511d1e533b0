# The version read from the header is the one the tool, the library, the
# Debian changelog and the manual pages state.
if(TARGET tagtree_tool)
  add_test(NAME version
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/version_test.sh ${PROJECT_SOURCE_DIR}
                   $<TARGET_FILE:tagtree_tool> $<TARGET_FILE:tagtree>)
endif()
