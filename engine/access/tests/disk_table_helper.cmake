# A few tests drive a second process: the disk table tests' helper program.
if(TARGET qvx_access_tests AND TARGET qvx_disk_table_helper)
  add_dependencies(qvx_access_tests qvx_disk_table_helper)
  target_compile_definitions(qvx_access_tests PRIVATE
    QVX_DISK_TABLE_HELPER="$<TARGET_FILE:qvx_disk_table_helper>")
endif()
