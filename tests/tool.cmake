# The command-line tool, run end to end on small documents.
if(TARGET tagtree_tool)
  tagtree_runnable(tagtree_tool tool_command)
  add_test(NAME tool
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tool_test.sh ${tool_command}
                   ${PROJECT_VERSION})
  add_test(NAME tool_edit
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tool_edit_test.sh ${tool_command})
endif()
