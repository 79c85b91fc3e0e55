# qvx_layer(<target> [DEPS <targets...>] [TEST_DEPS <targets...>]
#           [PRECOMPILE <headers...>] [TEST_SHARDS <n>])
# Builds the *.cpp files of the current folder into a static library and,
# when a tests/ folder exists, its *.cpp files into <target>_tests.
# PRECOMPILE names headers that most files of the layer include (Qt's, say):
# they are precompiled for the library and its tests. TEST_SHARDS: see qvx_test.
#
# Build cost: CI builds everything once, on two cores, with the sanitizers and
# without a cache. Most of a file's compile time goes into parsing the
# standard headers (and GoogleTest's, and a layer's PRECOMPILE headers) it
# includes, so the build parses them as seldom as it can. Without asking:
#  - unity builds (QVX_UNITY_BUILD): a target's files are compiled in
#    QVX_UNITY_GROUPS groups, each group one translation unit that parses the
#    headers its files share once. A file's group follows from its name
#    alone (a hash), so that a new file joins one group and leaves the others
#    as they were. The files of a group must not define the same name at file
#    scope, in anonymous namespaces included; since groups change only by
#    the files that join them, give a file-scope helper a name of its own
#    file (or move a helper two files need into a header). A file that cannot
#    share a unit sets its source property SKIP_UNITY_BUILD_INCLUSION;
#  - precompiled headers (QVX_PRECOMPILED_HEADERS): the standard headers most
#    files include are precompiled once for every library (qvx_pch_library),
#    and with GoogleTest's once for every test binary (qvx_pch_tests); a
#    target that asks for more (PRECOMPILE) precompiles its own. A file that
#    must not see them sets SKIP_PRECOMPILE_HEADERS;
#  - with the sanitizers every target is optimised at -O1
#    (QVX_SANITIZE_OPTIMIZE): -O2 adds little to what the sanitizers find and
#    makes some files, such as the unrolled cipher rounds, take minutes; and
#    its debug information is line tables only (QVX_SANITIZE_DEBUG), which is
#    what the sanitizers' stack traces need;
#  - with the sanitizers a test binary's own files are instrumented less
#    (QVX_SANITIZE_TESTS): AddressSanitizer without its use-after-scope
#    checks, no UndefinedBehaviorSanitizer. GoogleTest's assertions make a
#    test body a long run of temporaries, whose instrumentation made the
#    test files take twice as long to compile as without, and most of the
#    build. The libraries and helper programs, the code under test, keep
#    every check; the runtime is linked into every binary, so leaks, bad
#    frees and heap overruns anywhere are still caught. A header's inline
#    function that a test instantiates may be linked from the test's
#    copy and then runs without the left-out checks; QVX_SANITIZE_TESTS=""
#    instruments the tests fully.
# A target made by hand (a layer's test-support library, a helper program)
# gets the same with qvx_speed_up_target.
option(QVX_PRECOMPILED_HEADERS "Precompile the standard, GoogleTest's and a layer's common headers" ON)
option(QVX_UNITY_BUILD "Compile each target's files in a few groups, one compiler run a group" ON)
set(QVX_UNITY_GROUPS 4 CACHE STRING "Groups a target's files are compiled in by a unity build")
set(QVX_TEST_SHARDS 4 CACHE STRING "Processes a test binary's tests are dealt to by default")
set(QVX_SANITIZE_OPTIMIZE "-O1" CACHE STRING
    "Optimisation of the sanitizer build (replaces the build type's -O level)")
set(QVX_SANITIZE_DEBUG "-g1" CACHE STRING
    "Debug information of the sanitizer build (replaces the build type's -g)")
set(QVX_SANITIZE_TESTS "-fno-sanitize=undefined;-fno-sanitize-address-use-after-scope" CACHE STRING
    "Checks a sanitizer build leaves out of the test binaries' own files")

set(QVX_COMMON_HEADERS <algorithm> <cstdint> <cstring> <functional> <map> <memory> <optional>
    <string> <string_view> <vector>)
set(QVX_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)

if(QVX_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  # ccache caches files built with a precompiled header only with this sloppiness.
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# The targets whose precompiled headers the others reuse: built with the same
# options as every layer's files, and nothing else.
if(QVX_PRECOMPILED_HEADERS)
  set(pch_source ${CMAKE_CURRENT_BINARY_DIR}/qvx_pch_source.cpp)
  if(NOT EXISTS ${pch_source})
    file(WRITE ${pch_source} "// Compiled only for the precompiled headers of its target.\n")
  endif()
  add_library(qvx_pch_library STATIC ${pch_source})
  target_include_directories(qvx_pch_library PRIVATE ${PROJECT_SOURCE_DIR})
  target_precompile_headers(qvx_pch_library PRIVATE ${QVX_COMMON_HEADERS})
  if(QVX_BUILD_TESTS)
    add_library(qvx_pch_tests STATIC ${pch_source})
    target_include_directories(qvx_pch_tests PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(qvx_pch_tests PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(qvx_pch_tests PRIVATE ${QVX_COMMON_HEADERS} ${QVX_TEST_HEADERS})
  endif()
  if(QVX_SANITIZE)
    foreach(owner qvx_pch_library qvx_pch_tests)
      if(TARGET ${owner})
        target_compile_options(${owner} PRIVATE ${QVX_SANITIZE_OPTIMIZE} ${QVX_SANITIZE_DEBUG})
      endif()
    endforeach()
    if(TARGET qvx_pch_tests)
      target_compile_options(qvx_pch_tests PRIVATE ${QVX_SANITIZE_TESTS})
    endif()
  endif()
endif()

# Qt's headers, most of what a file of a Qt target compiles. Such a target is
# built position-independent (Qt asks for it), so it cannot reuse the shared
# precompiled headers: it precompiles these with the shared ones (PRECOMPILE).
set(QVX_QT_HEADERS <QtCore/QString> <QtCore/QStringList> <QtGui/QImage> <QtGui/QPainter>
    <QtGui/QKeyEvent> <QtWidgets/QWidget> <QtWidgets/QLineEdit> <QtWidgets/QTableView>
    <QtWidgets/QDialog> <QtWidgets/QApplication>)

# qvx_speed_up_target(<target> [TEST | OPTIMIZE_ONLY] [PRECOMPILE <headers...>]):
# the unity build, the precompiled headers (GoogleTest's too for a test binary,
# and those named) and the sanitizer build's optimisation; OPTIMIZE_ONLY, for a
# program of one file, only the last (a header precompiled for one file costs
# more than it saves).
function(qvx_speed_up_target NAME)
  cmake_parse_arguments(S "TEST;OPTIMIZE_ONLY" "" "PRECOMPILE" ${ARGN})
  if(QVX_SANITIZE)
    # Come after the build type's flags on the command line, so they win.
    target_compile_options(${NAME} PRIVATE ${QVX_SANITIZE_OPTIMIZE} ${QVX_SANITIZE_DEBUG})
    if(S_TEST)
      target_compile_options(${NAME} PRIVATE ${QVX_SANITIZE_TESTS})
    endif()
  endif()
  if(S_OPTIMIZE_ONLY)
    return()
  endif()
  if(QVX_UNITY_BUILD)
    set_target_properties(${NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # A file without a group (a source another folder adds) is compiled alone.
    get_target_property(files ${NAME} SOURCES)
    foreach(file IN LISTS files)
      if(file MATCHES "\\.cpp$")
        get_filename_component(base ${file} NAME)
        string(MD5 hash ${base})
        string(SUBSTRING ${hash} 0 6 prefix)
        math(EXPR group "0x${prefix} % ${QVX_UNITY_GROUPS}")
        set_source_files_properties(${file} PROPERTIES UNITY_GROUP unity_${group})
      endif()
    endforeach()
  endif()
  if(QVX_PRECOMPILED_HEADERS)
    if(S_PRECOMPILE)
      target_precompile_headers(${NAME} PRIVATE ${S_PRECOMPILE})
    endif()
    # Decided once the whole project is read: a layer's CMakeLists may still
    # give the target headers of its own.
    set(owner qvx_pch_library)
    if(S_TEST)
      set(owner qvx_pch_tests)
    endif()
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${PROJECT_SOURCE_DIR}\"
                              CALL qvx_settle_precompiled_headers ${NAME} ${owner})")
  endif()
endfunction()

# A target without headers of its own reuses its owner's precompiled headers;
# one with its own precompiles the owner's with them.
function(qvx_settle_precompiled_headers NAME OWNER)
  get_target_property(own ${NAME} PRECOMPILE_HEADERS)
  if(own)
    get_target_property(common ${OWNER} PRECOMPILE_HEADERS)
    set_property(TARGET ${NAME} PROPERTY PRECOMPILE_HEADERS ${common} ${own})
  else()
    set_property(TARGET ${NAME} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${OWNER})
  endif()
endfunction()

function(qvx_layer NAME)
  cmake_parse_arguments(L "" "TEST_SHARDS" "DEPS;TEST_DEPS;PRECOMPILE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${NAME} STATIC ${sources})
  target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${NAME} PUBLIC ${L_DEPS})
  qvx_speed_up_target(${NAME} PRECOMPILE ${L_PRECOMPILE})
  if(QVX_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      set(shards)
      if(L_TEST_SHARDS)
        set(shards SHARDS ${L_TEST_SHARDS})
      endif()
      qvx_test(${NAME}_tests SOURCES ${tests} DEPS ${NAME} ${L_TEST_DEPS}
               PRECOMPILE ${L_PRECOMPILE} ${shards})
    endif()
  endif()
endfunction()

# The main function of every test binary (platform/os/testing/gtest_shard_main.cpp).
if(QVX_BUILD_TESTS AND NOT TARGET qvx_gtest_main)
  add_library(qvx_gtest_main STATIC ${PROJECT_SOURCE_DIR}/platform/os/testing/gtest_shard_main.cpp)
  target_link_libraries(qvx_gtest_main PUBLIC GTest::gtest)
  qvx_speed_up_target(qvx_gtest_main OPTIMIZE_ONLY)
endif()

# qvx_test(<target> SOURCES <files...> DEPS <targets...> [PRECOMPILE <headers...>]
#          [SHARDS <n>])
# One test binary, registered with ctest as SHARDS processes (QVX_TEST_SHARDS
# unless given) that share its tests out among them: <target>.shard<i>. Each
# shard runs its tests in one process in a shuffled order, so that a fault one
# test leaves behind for a later one (memory, global switches, files) shows;
# with QVX_SHUFFLE_SEED set (./test sets one a run) the seed deals the tests to
# the shards too, so that from run to run every test meets every other one.
# The shard prints how to repeat it (gtest_shard_main.cpp). One test alone:
# <binary> --gtest_filter=<Suite.Name>.
function(qvx_test NAME)
  cmake_parse_arguments(T "" "SHARDS" "SOURCES;DEPS;PRECOMPILE" ${ARGN})
  if(NOT T_SHARDS)
    set(T_SHARDS ${QVX_TEST_SHARDS})
  endif()
  add_executable(${NAME} ${T_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${T_DEPS} qvx_gtest_main GTest::gtest GTest::gmock)
  qvx_speed_up_target(${NAME} TEST PRECOMPILE ${T_PRECOMPILE})
  # ctest starts the costliest tests first: a binary's shards by its size.
  list(LENGTH T_SOURCES cost)
  math(EXPR last "${T_SHARDS} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${NAME}.shard${index} COMMAND ${NAME} --gtest_shuffle)
    set_tests_properties(${NAME}.shard${index} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index};QT_QPA_PLATFORM=offscreen"
      COST ${cost} TIMEOUT 1800)
  endforeach()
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

# qvx_test_helper(<target> <source> <library> <test binary> <definition>
#                 [OPTIMIZE_ONLY]): a helper program of the tests (a second
# process) built from one source file against one layer; the test binary is
# built after it and gets its path as the compile definition named.
# OPTIMIZE_ONLY goes to qvx_speed_up_target.
function(qvx_test_helper NAME SOURCE LIBRARY TESTS DEFINITION)
  add_executable(${NAME} ${SOURCE})
  target_link_libraries(${NAME} PRIVATE ${LIBRARY})
  qvx_speed_up_target(${NAME} ${ARGN})
  qvx_test_uses_helper(${TESTS} ${NAME} ${DEFINITION})
endfunction()

# qvx_test_uses_helper(<test binary> <helper> <definition>): another test
# binary that drives a helper program already made; nothing when either
# target is missing.
function(qvx_test_uses_helper TESTS HELPER DEFINITION)
  if(TARGET ${TESTS} AND TARGET ${HELPER})
    add_dependencies(${TESTS} ${HELPER})
    target_compile_definitions(${TESTS} PRIVATE ${DEFINITION}="$<TARGET_FILE:${HELPER}>")
  endif()
endfunction()
