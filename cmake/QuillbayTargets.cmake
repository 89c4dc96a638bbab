# Folder conventions shared by every library:
#   name.cpp        portable, built everywhere
#   name_win.cpp    Win32 implementation, windows build only
#   name_posix.cpp  POSIX stand-in, host build only
# Tests follow the same rule under tests/<folder>/ (name_test.cpp, name_win_test.cpp,
# name_posix_test.cpp, plus helper .cpp files); name_bench.cpp files are host benchmarks.

function(quillbay_platform_sources out_var dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix(_test)?\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win(_test)?\\.cpp$")
  endif()
  list(FILTER sources EXCLUDE REGEX "_bench\\.cpp$")
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# quillbay_add_library(target folder [DEPENDS libs...] [WIN32_LIBS libs...] [POSIX_LIBS libs...])
# Also adds the test executable <target>_tests from tests/<folder> when that folder has tests.
function(quillbay_add_library target dir)
  cmake_parse_arguments(ARG "" "" "DEPENDS;WIN32_LIBS;POSIX_LIBS" ${ARGN})
  quillbay_platform_sources(sources ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  if(NOT sources)
    # A folder without code yet still passes its dependencies on.
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE quillbay_options ${ARG_DEPENDS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC quillbay_options ${ARG_DEPENDS})
  if(WIN32)
    target_link_libraries(${target} PUBLIC ${ARG_WIN32_LIBS})
  else()
    target_link_libraries(${target} PUBLIC ${ARG_POSIX_LIBS})
  endif()

  set(test_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/${dir})
  quillbay_platform_sources(test_sources ${test_dir})
  if(test_sources)
    string(REPLACE "/" "_" test_name ${dir})
    add_executable(${test_name}_tests ${test_sources})
    target_link_libraries(${test_name}_tests PRIVATE ${target} quillbay_gtest_main)
    quillbay_discover_tests(${test_name}_tests)
  endif()

  if(NOT WIN32)
    file(GLOB benches CONFIGURE_DEPENDS ${test_dir}/*_bench.cpp)
    if(benches)
      find_package(benchmark REQUIRED)
    endif()
    foreach(bench ${benches})
      get_filename_component(bench_name ${bench} NAME_WE)
      add_executable(${bench_name} ${bench})
      target_link_libraries(${bench_name} PRIVATE ${target} benchmark::benchmark)
    endforeach()
  endif()
endfunction()
