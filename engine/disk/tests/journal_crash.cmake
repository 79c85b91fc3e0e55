# Second process of the journal's crash test: runs units of work on a plain file
# until it is killed; the test binary gets its path.
add_executable(qvx_journal_crash_helper ${CMAKE_CURRENT_LIST_DIR}/helpers/journal_crash_helper.cpp)
target_link_libraries(qvx_journal_crash_helper PRIVATE qvx_disk)
qvx_speed_up_target(qvx_journal_crash_helper OPTIMIZE_ONLY)
if(TARGET qvx_disk_tests)
  add_dependencies(qvx_disk_tests qvx_journal_crash_helper)
  target_compile_definitions(qvx_disk_tests PRIVATE
    QVX_JOURNAL_CRASH_HELPER="$<TARGET_FILE:qvx_journal_crash_helper>")
endif()
