# The second oracle's PostgreSQL server (postgres_oracle.h): libpq is linked
# into the SQL tests when found; without it their PostgreSQL tests skip.
find_path(QVX_LIBPQ_INCLUDE_DIR libpq-fe.h PATH_SUFFIXES postgresql)
find_library(QVX_LIBPQ_LIBRARY pq)
if(TARGET qvx_sql_tests)
  if(QVX_LIBPQ_INCLUDE_DIR AND QVX_LIBPQ_LIBRARY)
    target_include_directories(qvx_sql_tests PRIVATE ${QVX_LIBPQ_INCLUDE_DIR})
    target_link_libraries(qvx_sql_tests PRIVATE ${QVX_LIBPQ_LIBRARY})
    target_compile_definitions(qvx_sql_tests PRIVATE QVX_HAVE_LIBPQ=1)
  else()
    target_compile_definitions(qvx_sql_tests PRIVATE QVX_HAVE_LIBPQ=0)
  endif()
endif()
