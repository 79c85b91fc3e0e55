# Second process of the disk page manager's tests (freshness across processes,
# killed writers); the test binary gets its path.
qvx_test_helper(qvx_disk_page_helper
                ${CMAKE_CURRENT_LIST_DIR}/helpers/disk_page_helper.cpp
                qvx_disk qvx_disk_tests QVX_DISK_PAGE_HELPER OPTIMIZE_ONLY)
