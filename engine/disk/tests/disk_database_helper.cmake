# Second process of the disk database tests: connects sessions to a database,
# holds the "Tables" lock byte and table locks; the test binary gets its path.
add_executable(qvx_disk_database_helper ${CMAKE_CURRENT_LIST_DIR}/helpers/disk_database_helper.cpp)
target_link_libraries(qvx_disk_database_helper PRIVATE qvx_disk)
qvx_speed_up_target(qvx_disk_database_helper OPTIMIZE_ONLY)
if(TARGET qvx_disk_tests)
  add_dependencies(qvx_disk_tests qvx_disk_database_helper)
  target_compile_definitions(qvx_disk_tests PRIVATE
    QVX_DISK_DATABASE_HELPER="$<TARGET_FILE:qvx_disk_database_helper>")
endif()
