# The component tests' second process (engine/access/tests): here it changes a
# table's definitions between two statements of the test's session.
if(TARGET qvx_sql_tests AND TARGET qvx_component_helper)
  add_dependencies(qvx_sql_tests qvx_component_helper)
  target_compile_definitions(qvx_sql_tests PRIVATE
    QVX_COMPONENT_HELPER="$<TARGET_FILE:qvx_component_helper>")
endif()
