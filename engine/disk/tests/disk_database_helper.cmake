# Second process of the disk database tests: connects sessions to a database,
# holds the "Tables" lock byte and table locks; the test binary gets its path.
qvx_test_helper(qvx_disk_database_helper
                ${CMAKE_CURRENT_LIST_DIR}/helpers/disk_database_helper.cpp
                qvx_disk qvx_disk_tests QVX_DISK_DATABASE_HELPER OPTIMIZE_ONLY)
