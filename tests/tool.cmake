# The command-line tool, run end to end on small documents.
if(TARGET tagtree_tool)
  add_test(NAME tool
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tool_test.sh $<TARGET_FILE:tagtree_tool>
                   ${PROJECT_VERSION})
  add_test(NAME tool_edit
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tool_edit_test.sh $<TARGET_FILE:tagtree_tool>)
endif()
