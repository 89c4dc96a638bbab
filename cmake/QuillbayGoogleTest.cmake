# GoogleTest for both builds: the system package on the host; on Windows the same release
# built from Debian's googletest source package with the cross compiler.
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

function(quillbay_discover_tests target)
  if(WIN32)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES FIXTURES_REQUIRED wine_server TIMEOUT 300)
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
  endif()
endfunction()
