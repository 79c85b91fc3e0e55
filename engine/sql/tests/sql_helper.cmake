# Second process of the SQL tests: the product's own classes with the SQL
# processor on a shared database file (helpers/sql_helper.cpp); the test
# binary gets its path.
qvx_test_helper(qvx_sql_helper ${CMAKE_CURRENT_LIST_DIR}/helpers/sql_helper.cpp qvx_sql
                qvx_sql_tests QVX_SQL_HELPER)
