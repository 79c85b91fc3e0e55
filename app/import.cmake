# The import and export windows (app/import): the format editor, Import
# Results with its confirmation, and Export Results. Their rules without
# widgets live in app/interchange.
file(GLOB import_window_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/import/*.cpp)
list(APPEND QVX_APP_SOURCES ${import_window_sources})

if(QVX_BUILD_TESTS)
  file(GLOB import_window_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/import/tests/*.cpp)
  if(import_window_tests)
    qvx_test(qvx_app_import_tests SOURCES ${import_window_tests}
             DEPS qvx_app qvx_platform_ui_test_app qvx_app_core_testing Qt6::Test
             PRECOMPILE ${QVX_QT_HEADERS})
    # A second instance of the program on the same file (app/core's helper).
    qvx_test_uses_helper(qvx_app_import_tests qvx_app_instance_helper QVX_APP_INSTANCE_HELPER)
  endif()
endif()
