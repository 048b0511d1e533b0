# The programs of examples/, built by examples/CMakeLists.txt, run on the
# bundled sample.
if(TARGET example_load)
  add_test(NAME examples
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/examples_test.sh
                   $<TARGET_FILE_DIR:example_load> ${PROJECT_SOURCE_DIR}/examples)
endif()
