# Second process of the table-lock and session-slot tests: holds locks that the
# test process asks for; the test binary gets its path.
add_executable(qvx_table_lock_helper ${CMAKE_CURRENT_LIST_DIR}/helpers/table_lock_helper.cpp)
target_link_libraries(qvx_table_lock_helper PRIVATE qvx_disk)
qvx_speed_up_target(qvx_table_lock_helper OPTIMIZE_ONLY)
if(TARGET qvx_disk_tests)
  add_dependencies(qvx_disk_tests qvx_table_lock_helper)
  target_compile_definitions(qvx_disk_tests PRIVATE
    QVX_TABLE_LOCK_HELPER="$<TARGET_FILE:qvx_table_lock_helper>")
endif()
