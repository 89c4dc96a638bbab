# GoogleTest for both builds: the system package on the host; on Windows the same release
# built from Debian's googletest source package with the cross compiler.
#
# A test program's cases run in batches, many cases in one process, through
# scripts/gtest-batch: under Wine the start of a process costs more than most cases. A ctest
# test is one share of a program's cases (`network_tests`, or `network_tests.2of3` when the
# program is split into shares that run side by side), or one case kept apart in a process of
# its own (its own name, `Suite.Case`). The per-case results go to test-results/ in the build
# folder, where scripts/test-results reads them.
#   quillbay_add_gtest_program(target [SHARDS n] [TIME_LIMIT seconds] [PROPERTIES ...])
#       registers the program's tests; PROPERTIES are ctest properties of every one of them.
#   quillbay_gtest_shards(target n)   splits the program's batch into n shares
#   quillbay_tests_apart(target CASES Suite.Case... [PROPERTIES ...])
#       runs each case named in a process of its own, with these ctest properties too: a case
#       that must run alone (RUN_SERIAL), or that must not share a process with the others.
#   quillbay_tests_left_out(target CASES Suite.Case...)
#       runs none of the cases named: for a build whose instrumentation makes what they check
#       meaningless (a memory figure, a link's timing), never to hide a failure.
# The three may come in any order: the tests are registered at the end of the configuration.
include(GoogleTest)

if(WIN32)
  set(QUILLBAY_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QUILLBAY_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(quillbay_gtest_main INTERFACE)
  target_link_libraries(quillbay_gtest_main INTERFACE gmock gtest_main)

  # Test programs run under Wine through a wrapper that owns a private prefix in this build
  # folder. The fixture keeps one wineserver alive for the whole ctest run; without it every
  # test pays for a server start.
  set(QUILLBAY_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run)
  set(QUILLBAY_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLBAY_WINE_RUN} ${QUILLBAY_WINE_PREFIX})
  add_test(NAME wine_server_start COMMAND ${QUILLBAY_WINE_RUN} ${QUILLBAY_WINE_PREFIX} --start-server)
  add_test(NAME wine_server_stop COMMAND ${QUILLBAY_WINE_RUN} ${QUILLBAY_WINE_PREFIX} --stop-server)
  set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine_server)
  set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server)
else()
  find_package(GTest REQUIRED)
  add_library(quillbay_gtest_main INTERFACE)
  target_link_libraries(quillbay_gtest_main INTERFACE GTest::gmock GTest::gtest_main)
endif()

set(QUILLBAY_GTEST_BATCH ${PROJECT_SOURCE_DIR}/scripts/gtest-batch)
set(QUILLBAY_TEST_RESULTS ${CMAKE_BINARY_DIR}/test-results)

function(quillbay_add_gtest_program target)
  cmake_parse_arguments(ARG "" "SHARDS;TIME_LIMIT" "PROPERTIES" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  if(NOT ARG_TIME_LIMIT)
    # A whole program under a loaded machine; a case that hangs is stopped here and named.
    set(ARG_TIME_LIMIT 1200)
  endif()
  if(WIN32 AND NOT "FIXTURES_REQUIRED" IN_LIST ARG_PROPERTIES)
    list(APPEND ARG_PROPERTIES FIXTURES_REQUIRED wine_server)
  endif()
  set_target_properties(${target} PROPERTIES QUILLBAY_TEST_SHARDS ${ARG_SHARDS}
    QUILLBAY_TEST_TIME_LIMIT ${ARG_TIME_LIMIT} QUILLBAY_TEST_PROPERTIES "${ARG_PROPERTIES}")
  # A deferred call reads its arguments when it runs: the target's name goes in now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL quillbay_register_gtest_program [[${target}]])")
endfunction()

function(quillbay_gtest_shards target shards)
  set_target_properties(${target} PROPERTIES QUILLBAY_TEST_SHARDS ${shards})
endfunction()

function(quillbay_tests_apart target)
  cmake_parse_arguments(ARG "" "" "CASES;PROPERTIES" ${ARGN})
  foreach(case ${ARG_CASES})
    set_property(TARGET ${target} APPEND PROPERTY QUILLBAY_TESTS_APART ${case})
    set_property(TARGET ${target} PROPERTY QUILLBAY_TEST_APART_PROPERTIES_${case}
      "${ARG_PROPERTIES}")
  endforeach()
endfunction()

function(quillbay_tests_left_out target)
  cmake_parse_arguments(ARG "" "" "CASES" ${ARGN})
  set_property(TARGET ${target} APPEND PROPERTY QUILLBAY_TESTS_LEFT_OUT ${ARG_CASES})
endfunction()

# One ctest test that runs the cases FILTER selects (and share SHARD, "i/n") through
# gtest-batch, within LIMIT seconds.
function(quillbay_add_gtest_batch name target filter shard limit properties)
  get_target_property(emulator ${target} CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    set(emulator)
  endif()
  string(REGEX REPLACE "[^A-Za-z0-9._-]" "_" results_name ${name})
  set(command ${QUILLBAY_GTEST_BATCH} --results ${QUILLBAY_TEST_RESULTS}/${results_name}.xml
    --time-limit ${limit})
  if(WIN32)
    list(APPEND command --wine)
  endif()
  if(filter)
    # One argument: a negative filter begins with "-".
    list(APPEND command --filter=${filter})
  endif()
  if(shard)
    list(APPEND command --shard ${shard})
  endif()
  add_test(NAME ${name} COMMAND ${command} -- ${emulator} $<TARGET_FILE:${target}>)
  # ctest stops the program's runner only when the runner's own limit failed.
  math(EXPR timeout "${limit} + 90")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${timeout} ${properties})
endfunction()

function(quillbay_register_gtest_program target)
  get_target_property(shards ${target} QUILLBAY_TEST_SHARDS)
  get_target_property(limit ${target} QUILLBAY_TEST_TIME_LIMIT)
  get_target_property(properties ${target} QUILLBAY_TEST_PROPERTIES)
  get_target_property(apart ${target} QUILLBAY_TESTS_APART)
  if(NOT apart)
    set(apart)
  endif()
  get_target_property(left_out ${target} QUILLBAY_TESTS_LEFT_OUT)
  if(NOT left_out)
    set(left_out)
  endif()
  if(left_out)
    list(REMOVE_ITEM apart ${left_out})
  endif()
  foreach(case ${apart})
    get_target_property(own ${target} QUILLBAY_TEST_APART_PROPERTIES_${case})
    # A case alone takes no longer than it did as a ctest test of its own.
    quillbay_add_gtest_batch(${case} ${target} ${case} "" 300 "${properties};${own}")
  endforeach()
  set(filter)
  set(excluded ${apart} ${left_out})
  if(excluded)
    list(JOIN excluded ":" filter)
    set(filter "-${filter}")
  endif()
  if(shards EQUAL 1)
    quillbay_add_gtest_batch(${target} ${target} "${filter}" "" ${limit} "${properties}")
  else()
    foreach(index RANGE 1 ${shards})
      quillbay_add_gtest_batch(${target}.${index}of${shards} ${target} "${filter}"
        "${index}/${shards}" ${limit} "${properties}")
    endforeach()
  endif()
endfunction()
