# The tests' build (INTRO_TESTS): GoogleTest programs registered with CTest.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
# The tests, in tiers by label (docs/testing.md): unit (the oracles, tables and parsers,
# in-process: `./test.sh --quick`), e2e (the program run as a user runs it), realtime
# (what the clock's pace decides), browser and package.
#
# The tests' sources are in tests/ (with their shared helpers, tests/support, and data,
# tests/data); each is built and registered by the CMakeLists.txt of the folder whose
# code it tests, with these functions.
#
# intro_test(NAME SOURCES... LIBS libs... [LABELS...] [PROCESSORS n] [TIMEOUT s]): a
# GoogleTest program from SOURCES (named from tests/); with LABELS, all its tests
# registered with CTest as intro_tests does. intro_tests(NAME [FILTER gtest-filter]
# [PREFIX name-prefix] LABELS... [PROCESSORS n] [TIMEOUT s] [ENVIRONMENT NAME=VALUE...]): those of its tests the filter takes (all by default),
# each with these properties and the environment that names the program (INTRO_BINARY)
# and the folder where a failing test leaves its pictures (INTRO_TEST_OUTPUT). A
# value-parameterised test is named as its suite's name generator names it.
set(INTRO_TESTS_DIR ${PROJECT_SOURCE_DIR}/tests)
set(INTRO_TEST_ENVIRONMENT "INTRO_BINARY=$<TARGET_FILE:intro>;INTRO_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")
function(intro_test name)
  cmake_parse_arguments(T "" "PROCESSORS;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  list(TRANSFORM T_SOURCES PREPEND ${INTRO_TESTS_DIR}/)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(T_LABELS)
    intro_tests(${name} LABELS ${T_LABELS} PROCESSORS ${T_PROCESSORS} TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()
function(intro_tests name)
  cmake_parse_arguments(T "" "FILTER;PREFIX;PROCESSORS;TIMEOUT" "LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_FILTER)
    set(T_FILTER "*")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)  # bounds a test that hangs; its own waits fail well before
  endif()
  # gtest_discover_tests passes its PROPERTIES on as one flat list, which splits a list
  # value such as ENVIRONMENT's: they are set here instead, by a file CTest reads after
  # the tests are discovered.
  get_property(groups GLOBAL PROPERTY INTRO_TEST_GROUPS)
  list(LENGTH groups group)
  set_property(GLOBAL APPEND PROPERTY INTRO_TEST_GROUPS ${name})
  set(list ${name}_group${group})
  gtest_discover_tests(${name} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} TEST_FILTER ${T_FILTER} TEST_LIST ${list}
    TEST_PREFIX "${T_PREFIX}" NO_PRETTY_VALUES)
  set(environment ${INTRO_TEST_ENVIRONMENT} ${T_ENVIRONMENT})
  set(properties "ENVIRONMENT [==[${environment}]==] LABELS [==[${T_LABELS}]==] TIMEOUT ${T_TIMEOUT}")
  if(T_PROCESSORS)
    string(APPEND properties " PROCESSORS ${T_PROCESSORS}")
  endif()
  set(file ${CMAKE_BINARY_DIR}/test-properties/${list}.cmake)
  file(GENERATE OUTPUT ${file} CONTENT
    "if(NOT \"\${${list}}\" STREQUAL \"\")\n  set_tests_properties(\${${list}} PROPERTIES ${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  if("unit" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY INTRO_UNIT_TEST_PROGRAMS ${name})
  endif()
endfunction()

# The programs of the unit tier, for `./test.sh --quick` (after every folder is read).
function(intro_unit_tests_target)
  get_property(unit_programs GLOBAL PROPERTY INTRO_UNIT_TEST_PROGRAMS)
  list(REMOVE_DUPLICATES unit_programs)
  add_custom_target(unit_tests)
  add_dependencies(unit_tests ${unit_programs})
endfunction()
