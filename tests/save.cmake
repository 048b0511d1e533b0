# Saving under injected crashes and failures: save_crash_test links a shim
# that interposes the durable writer's file-system calls.
add_library(tagtree_fs_faults SHARED support/fs_faults.c)
target_include_directories(tagtree_fs_faults PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tagtree_fs_faults PRIVATE ${CMAKE_DL_LIBS})
if(TARGET save_crash_test)
  target_link_libraries(save_crash_test PRIVATE tagtree_fs_faults)
endif()

# The durable writer exports its one function, at its version node, and
# carries the bare SONAME that libtagtree.so.0 names.
add_test(NAME stowage_exports
         COMMAND sh -c "set -eu
exports=$(\"$2\" -D --defined-only \"$1\" | awk '$2 != \"A\" {print $3}' | sort -u)
[ \"$exports\" = stowage_set_file_contents_with_sync@@STOWAGE_0 ] || { echo \"exports: $exports\"; exit 1; }
soname=$(\"$3\" -p \"$1\" | awk '/SONAME/ {print $2}')
[ \"$soname\" = libstowage.so ] || { echo \"SONAME is $soname\"; exit 1; }
echo \"exports: stowage_set_file_contents_with_sync@@STOWAGE_0, SONAME $soname\"" sh $<TARGET_FILE:stowage>
                 ${TAGTREE_NM} ${TAGTREE_OBJDUMP})
