# Second process of the component tests: a program made of the product's own
# classes (engine start, database and table components) on a shared database
# file; the test binary gets its path.
qvx_test_helper(qvx_component_helper ${CMAKE_CURRENT_LIST_DIR}/helpers/component_helper.cpp
                qvx_access qvx_access_tests QVX_COMPONENT_HELPER)
