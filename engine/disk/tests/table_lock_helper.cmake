# Second process of the table-lock and session-slot tests: holds locks that the
# test process asks for; the test binary gets its path.
qvx_test_helper(qvx_table_lock_helper
                ${CMAKE_CURRENT_LIST_DIR}/helpers/table_lock_helper.cpp
                qvx_disk qvx_disk_tests QVX_TABLE_LOCK_HELPER OPTIMIZE_ONLY)
