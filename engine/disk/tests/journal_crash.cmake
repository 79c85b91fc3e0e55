# Second process of the journal's crash test: runs units of work on a plain file
# until it is killed; the test binary gets its path.
qvx_test_helper(qvx_journal_crash_helper
                ${CMAKE_CURRENT_LIST_DIR}/helpers/journal_crash_helper.cpp
                qvx_disk qvx_disk_tests QVX_JOURNAL_CRASH_HELPER OPTIMIZE_ONLY)
