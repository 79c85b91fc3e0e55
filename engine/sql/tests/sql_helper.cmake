# Second process of the SQL tests: the product's own classes with the SQL
# processor on a shared database file (helpers/sql_helper.cpp); the test
# binary gets its path.
add_executable(qvx_sql_helper ${CMAKE_CURRENT_LIST_DIR}/helpers/sql_helper.cpp)
target_link_libraries(qvx_sql_helper PRIVATE qvx_sql)
qvx_speed_up_target(qvx_sql_helper)
if(TARGET qvx_sql_tests)
  add_dependencies(qvx_sql_tests qvx_sql_helper)
  target_compile_definitions(qvx_sql_tests PRIVATE
    QVX_SQL_HELPER="$<TARGET_FILE:qvx_sql_helper>")
endif()
