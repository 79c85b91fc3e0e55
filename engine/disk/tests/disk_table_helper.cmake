# Second process of the disk table tests: reads and writes tables of a shared
# database, holds record locks, runs random streams of changes (and dies at a
# chosen file write); the test binary gets its path.
add_executable(qvx_disk_table_helper ${CMAKE_CURRENT_LIST_DIR}/helpers/disk_table_helper.cpp)
target_link_libraries(qvx_disk_table_helper PRIVATE qvx_disk)
qvx_speed_up_target(qvx_disk_table_helper OPTIMIZE_ONLY)
if(TARGET qvx_disk_tests)
  add_dependencies(qvx_disk_tests qvx_disk_table_helper)
  target_compile_definitions(qvx_disk_tests PRIVATE
    QVX_DISK_TABLE_HELPER="$<TARGET_FILE:qvx_disk_table_helper>")
endif()
