# Second process of the component tests: a program made of the product's own
# classes (engine start, database and table components) on a shared database
# file; the test binary gets its path.
add_executable(qvx_component_helper ${CMAKE_CURRENT_LIST_DIR}/helpers/component_helper.cpp)
target_link_libraries(qvx_component_helper PRIVATE qvx_access)
qvx_speed_up_target(qvx_component_helper)
if(TARGET qvx_access_tests)
  add_dependencies(qvx_access_tests qvx_component_helper)
  target_compile_definitions(qvx_access_tests PRIVATE
    QVX_COMPONENT_HELPER="$<TARGET_FILE:qvx_component_helper>")
endif()
