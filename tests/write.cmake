# The escaper's portable path, the one built where SSE2 is missing (as on
# MIPS), runs the same comparison with GLib on this machine too.
add_executable(escape_scalar_internal_test escape_internal_test.cpp
               ${PROJECT_SOURCE_DIR}/src/write/escape.cpp
               ${PROJECT_SOURCE_DIR}/src/write/serializer.cpp
               ${PROJECT_SOURCE_DIR}/src/write/xml_check.cpp)
target_compile_options(escape_scalar_internal_test PRIVATE -U__SSE2__)
target_include_directories(escape_scalar_internal_test PRIVATE ${PROJECT_SOURCE_DIR}/src
                                                               ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(escape_scalar_internal_test PRIVATE PkgConfig::GLIB GTest::gtest_main)
gtest_discover_tests(escape_scalar_internal_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     TEST_PREFIX "scalar." PROPERTIES ENVIRONMENT "G_SLICE=always-malloc")
