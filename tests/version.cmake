# The version read from the header is the one the tool, the library, the
# Debian changelog and the manual pages state.
if(TARGET tagtree_tool)
  tagtree_runnable(tagtree_tool tool_command)
  add_test(NAME version
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/version_test.sh ${PROJECT_SOURCE_DIR}
                   ${tool_command} $<TARGET_FILE:tagtree>)
endif()
