# Helpers shared by every folder's CMakeLists.txt.

# lark_library(name SOURCES ... [DEPS ...])
# One library per folder (static, or shared with LARK_SHARED_LIBS); headers sit
# beside the sources and are included as "folder/header.h" from the repository
# root.
function(lark_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(LARK_SHARED_LIBS)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  # Each function in a section of its own, so that the browser program's link
  # can lay out the code a start runs together (shell/text_order.txt).
  if(LARK_ORDERS_TEXT)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-ffunction-sections>)
  endif()
endfunction()

# The program's text laid out in an order (GNU ld, the libraries static):
# the linker script shell/CMakeLists.txt writes places the listed functions
# ahead of the rest.
set(LARK_ORDERS_TEXT OFF)
if(NOT LARK_SHARED_LIBS AND NOT LARK_SANITIZE AND NOT LARK_FUZZ
   AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -Wl,--version
                  OUTPUT_VARIABLE linker_version ERROR_QUIET)
  if(linker_version MATCHES "^GNU ld")
    set(LARK_ORDERS_TEXT ON)
  endif()
endif()

# The outside test suites (test262-es3, pngsuite) stay outside the
# repository, in one folder: LARK_TESTDATA (`make test LARK_TESTDATA=DIR`, or
# -DLARK_TESTDATA=DIR), by default ../shared/testdata beside the checkout. A
# test whose suite is missing is skipped with one line that names the suite
# and contains "set LARK_TESTDATA", which CTest reads as skipped.
if(NOT LARK_TESTDATA)
  get_filename_component(default_testdata ${PROJECT_SOURCE_DIR}/../shared/testdata ABSOLUTE)
  set(LARK_TESTDATA ${default_testdata} CACHE PATH "Folder of the outside test suites" FORCE)
endif()
set(LARK_SKIP_SUITE_LINE "set LARK_TESTDATA")

# lark_test(name SOURCES ... [DEPS ...] [DEFINES ...] [HEAP] [SHARDS n] [SUITE_TESTS filter]
#           [TIMEOUT seconds])
# One GoogleTest program, run by CTest as one test, or as n tests that each
# run a share of its cases (so that a large program uses every core). With
# HEAP its main sets up the engine heap before the tests run and takes it
# down after them. SUITE_TESTS names (a gtest filter) the tests that need an
# outside suite: they run as one more CTest test, name_suites, which shows
# as skipped when the suite is missing (its tests skip with the line above),
# and the other tests run without them. TIMEOUT bounds the program (each
# shard of a sharded one) more tightly than the run's own limit; a fuzz tree
# makes no tests at all.
function(lark_test name)
  cmake_parse_arguments(ARG "HEAP" "SHARDS;SUITE_TESTS;TIMEOUT" "SOURCES;DEPS;DEFINES" ${ARGN})
  if(LARK_FUZZ)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  if(ARG_HEAP)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} base_test_main GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE lark_test_peer lark_test_watchdog)
  set(environment "LARK_SOURCE_DIR=${PROJECT_SOURCE_DIR};LARK_TESTDATA=${LARK_TESTDATA}")
  set(arguments --gtest_brief=1)
  if(ARG_SUITE_TESTS)
    list(APPEND arguments --gtest_filter=-${ARG_SUITE_TESTS})
    add_test(NAME ${name}_suites COMMAND ${name} --gtest_brief=1 --gtest_filter=${ARG_SUITE_TESTS})
    set_tests_properties(${name}_suites PROPERTIES ENVIRONMENT "${environment}"
                         SKIP_REGULAR_EXPRESSION "${LARK_SKIP_SUITE_LINE}")
  endif()
  if(ARG_SHARDS)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}_${shard} COMMAND ${name} ${arguments})
      set_tests_properties(${name}_${shard} PROPERTIES ENVIRONMENT
        "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
      if(ARG_TIMEOUT)
        set_tests_properties(${name}_${shard} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
      endif()
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name} ${arguments})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    if(ARG_TIMEOUT)
      set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endif()
  endif()
endfunction()

# lark_fuzz(name SOURCES ... [DEPS ...] [RUNS n])
# With LARK_FUZZ a libFuzzer program; otherwise the same entry point linked to
# a small driver that replays the seed corpus and a bounded run of random
# inputs, so every fuzz target also runs as an ordinary test.
function(lark_fuzz name)
  cmake_parse_arguments(ARG "" "RUNS" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 2000)  # generated inputs in the ordinary test run
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(LARK_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE lark_fuzz_driver)
    add_test(NAME ${name} COMMAND ${name} --runs=${ARG_RUNS} ${corpus})
  endif()
endfunction()

# lark_bench(name SOURCES ... [DEPS ...])
function(lark_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT LARK_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  if(NOT LARK_FUZZ)
    target_link_libraries(${name} PRIVATE lark_test_peer)  # the loopback peers they measure against
  endif()
endfunction()

# Name tables from name lists (tools/name_table.py), for every folder.
include(${PROJECT_SOURCE_DIR}/tools/name_table.cmake)

# lark_export_device(target)
# A program that loads plug-in libraries exports the device functions they
# call (device/library_exports.list), and only those.
function(lark_export_device target)
  set(list ${PROJECT_SOURCE_DIR}/device/library_exports.list)
  target_link_options(${target} PRIVATE "LINKER:--dynamic-list=${list}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list})
endfunction()
