# The component tests' second process (engine/access/tests): here it changes a
# table's definitions between two statements of the test's session.
qvx_test_uses_helper(qvx_sql_tests qvx_component_helper QVX_COMPONENT_HELPER)
