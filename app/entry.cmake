# The results entry windows (app/entry): Add New Results, Results, View
# Results, Relay Team Details, Search Results, Look up Athletes, Add Athlete
# and Add Country. Included by app/CMakeLists.txt.
file(GLOB entry_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/entry/*.cpp)
list(APPEND QVX_APP_SOURCES ${entry_sources})

if(QVX_BUILD_TESTS)
  file(GLOB entry_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/entry/tests/*.cpp)
  if(entry_tests)
    qvx_test(qvx_app_entry_tests SOURCES ${entry_tests}
             DEPS qvx_app qvx_platform_ui_test_app qvx_app_core_testing Qt6::Test
             PRECOMPILE ${QVX_QT_HEADERS})
    # A second instance of the program on the same file (app/core's helper).
    qvx_test_uses_helper(qvx_app_entry_tests qvx_app_instance_helper QVX_APP_INSTANCE_HELPER)
  endif()
endif()
