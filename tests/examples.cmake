# The programs of examples/, built by examples/CMakeLists.txt, run on the
# bundled sample.
if(TARGET example_load)
  get_property(examples DIRECTORY ${PROJECT_SOURCE_DIR}/examples PROPERTY BUILDSYSTEM_TARGETS)
  foreach(example ${examples})
    tagtree_runnable(${example} example_command)
  endforeach()
  add_test(NAME examples
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/examples_test.sh
                   $<PATH:GET_PARENT_PATH,${example_command}> ${PROJECT_SOURCE_DIR}/examples)
endif()
