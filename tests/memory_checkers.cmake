# A caller's use of released or replaced memory is reported by
# AddressSanitizer (here, in a sanitizer build) and by valgrind
# (scripts/test runs the same probe under it).
add_executable(misuse_probe misuse_probe.cpp)
target_include_directories(misuse_probe PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(misuse_probe PRIVATE tagtree)
set(TAGTREE_MISTAKES released_document edited_document removed_node removed_node_cell
    replaced_text replaced_name replaced_attribute)
foreach(mistake ${TAGTREE_MISTAKES})
  add_test(NAME memory_checkers.${mistake} COMMAND misuse_probe ${mistake})
  set_tests_properties(memory_checkers.${mistake} PROPERTIES
    # The report must end the probe with an exit, not an abort: CTest fails
    # a test that dies of a signal whatever its output.
    ENVIRONMENT "ASAN_OPTIONS=abort_on_error=0:detect_leaks=0"
    SKIP_REGULAR_EXPRESSION "skipped:"
    PASS_REGULAR_EXPRESSION "ERROR: AddressSanitizer: (heap-use-after-free|use-after-poison)")
endforeach()
