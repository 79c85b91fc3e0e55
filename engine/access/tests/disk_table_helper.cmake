# A few tests drive a second process: the disk table tests' helper program.
qvx_test_uses_helper(qvx_access_tests qvx_disk_table_helper QVX_DISK_TABLE_HELPER)
