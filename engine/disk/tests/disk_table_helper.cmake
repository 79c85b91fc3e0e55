# Second process of the disk table tests: reads and writes tables of a shared
# database, holds record locks, runs random streams of changes (and dies at a
# chosen file write); the test binary gets its path.
qvx_test_helper(qvx_disk_table_helper
                ${CMAKE_CURRENT_LIST_DIR}/helpers/disk_table_helper.cpp
                qvx_disk qvx_disk_tests QVX_DISK_TABLE_HELPER OPTIMIZE_ONLY)
