# The master-data windows (app/masterdata): Games, Championships, Events,
# Countries, Athletes, Athletes related names, the pickers they open and the
# First Names Assistant. Built into qvx_app; registered from their files.
file(GLOB masterdata_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/masterdata/*.cpp)
list(APPEND QVX_APP_SOURCES ${masterdata_sources})

if(QVX_BUILD_TESTS)
  file(GLOB masterdata_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/masterdata/tests/*.cpp)
  if(masterdata_tests)
    qvx_test(qvx_app_masterdata_tests SOURCES ${masterdata_tests}
             DEPS qvx_app qvx_platform_ui_test_app qvx_app_core_testing Qt6::Test
             PRECOMPILE ${QVX_QT_HEADERS})
    # A second instance of the program's data side, for a record locked by
    # another process.
    qvx_test_uses_helper(qvx_app_masterdata_tests qvx_app_instance_helper QVX_APP_INSTANCE_HELPER)
  endif()
endif()
