# Installing into a temporary prefix and building an example against it.
add_test(NAME install
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${PROJECT_BINARY_DIR}
                 ${PROJECT_SOURCE_DIR} ${CMAKE_COMMAND} $<TARGET_EXISTS:tagtree_static>)
set_tests_properties(install PROPERTIES TIMEOUT 300)
