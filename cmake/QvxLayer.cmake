# qvx_layer(<target> [DEPS <targets...>] [TEST_DEPS <targets...>])
# Builds the *.cpp files of the current folder into a static library and,
# when a tests/ folder exists, its *.cpp files into <target>_tests.
#
# Build cost: CI builds everything once, with the sanitizers and without a
# cache, so the work every source file repeats is what counts. Without asking,
#  - with the sanitizers every layer and test binary is optimised at -O1
#    (QVX_SANITIZE_OPTIMIZE): -O2 adds little to what the sanitizers find and
#    makes some files, such as the unrolled cipher rounds, take minutes; and
#    its debug information is line tables only (QVX_SANITIZE_DEBUG), which is
#    what the sanitizers' stack traces need;
#  - every test binary compiles GoogleTest's header and the standard headers
#    most tests include once, as a precompiled header (QVX_PRECOMPILED_HEADERS);
#    a file that must not see it sets the source property
#    SKIP_PRECOMPILE_HEADERS. Libraries get none: a small source file loads a
#    precompiled header slower than it parses its few standard headers.
option(QVX_PRECOMPILED_HEADERS "Precompile GoogleTest's and common standard headers for tests" ON)
set(QVX_SANITIZE_OPTIMIZE "-O1" CACHE STRING
    "Optimisation of the sanitizer build (replaces the build type's -O level)")
set(QVX_SANITIZE_DEBUG "-g1" CACHE STRING
    "Debug information of the sanitizer build (replaces the build type's -g)")

set(QVX_TEST_HEADERS <gtest/gtest.h> <algorithm> <cstdint> <cstring> <functional> <memory>
    <string> <vector>)

if(QVX_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  # ccache caches files built with a precompiled header only with this sloppiness.
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# qvx_speed_up_target(<target> [TEST]): the sanitizer build's optimisation and,
# for a test binary, the precompiled header.
function(qvx_speed_up_target NAME)
  cmake_parse_arguments(S "TEST" "" "" ${ARGN})
  if(QVX_PRECOMPILED_HEADERS AND S_TEST)
    target_precompile_headers(${NAME} PRIVATE ${QVX_TEST_HEADERS})
  endif()
  if(QVX_SANITIZE)
    # Come after the build type's flags on the command line, so they win.
    target_compile_options(${NAME} PRIVATE ${QVX_SANITIZE_OPTIMIZE} ${QVX_SANITIZE_DEBUG})
  endif()
endfunction()

function(qvx_layer NAME)
  cmake_parse_arguments(L "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${NAME} STATIC ${sources})
  target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${NAME} PUBLIC ${L_DEPS})
  qvx_speed_up_target(${NAME})
  if(QVX_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      qvx_test(${NAME}_tests SOURCES ${tests} DEPS ${NAME} ${L_TEST_DEPS})
    endif()
  endif()
endfunction()

# qvx_test(<target> SOURCES <files...> DEPS <targets...>)
# One test binary, registered twice with ctest: each test case in its own
# process (found when the tests run), and the whole binary once in one process
# in a shuffled order (<target>.whole), so that a fault one test leaves behind
# for a later one shows; its seed is printed (scripts/run_test_binary_whole.sh).
function(qvx_test NAME)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${NAME} ${T_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${T_DEPS} GTest::gtest_main GTest::gmock)
  qvx_speed_up_target(${NAME} TEST)
  gtest_discover_tests(${NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  add_test(NAME ${NAME}.whole
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/run_test_binary_whole.sh $<TARGET_FILE:${NAME}>)
  # Started first, and given longer: a whole run takes as long as all of its
  # cases together.
  set_tests_properties(${NAME}.whole PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                       COST 10000 TIMEOUT 1800)
endfunction()

# qvx_test_extras(): includes the *.cmake files of the current folder's tests/
# folder when tests are built: helper programs of the tests (second
# processes) and their wiring, one file each.
function(qvx_test_extras)
  if(QVX_BUILD_TESTS)
    file(GLOB extras CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cmake)
    foreach(extra IN LISTS extras)
      include(${extra})
    endforeach()
  endif()
endfunction()
