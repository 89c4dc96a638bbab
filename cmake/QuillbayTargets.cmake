# Folder conventions shared by every library:
#   name.cpp        portable, built everywhere
#   name_win.cpp    Win32 implementation, windows build only
#   name_posix.cpp  POSIX stand-in, host build only
# A library is one top folder with one sub-folder per concept, listed where the library is
# added. Its tests mirror those folders under tests/<folder>/ (name_test.cpp, name_win_test.cpp,
# name_posix_test.cpp), with fakes, rigs and recording listeners in tests/<folder>/support/;
# name_bench.cpp files are host benchmarks; name_main.cpp files are programs' entry points,
# built into executables of their own where the library is added.

function(quillbay_platform_sources out_var)
  set(sources)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix(_test)?\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win(_test)?\\.cpp$")
  endif()
  list(FILTER sources EXCLUDE REGEX "_(bench|main)\\.cpp$")
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# quillbay_add_library(target folder FOLDERS sub... [DEPENDS libs...] [WIN32_LIBS libs...]
#                      [POSIX_LIBS libs...])
# FOLDERS names the concept folders inside `folder` ("." for the folder itself). Also adds the
# test executable <folder>_tests from the same folders under tests/<folder>, its root and its
# support/ folder, when they hold tests.
function(quillbay_add_library target dir)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPENDS;WIN32_LIBS;POSIX_LIBS" ${ARGN})
  set(source_dirs)
  set(test_dirs ${CMAKE_CURRENT_SOURCE_DIR}/tests/${dir} ${CMAKE_CURRENT_SOURCE_DIR}/tests/${dir}/support)
  foreach(sub ${ARG_FOLDERS})
    if(NOT sub STREQUAL ".")
      if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${sub})
        message(FATAL_ERROR "${dir}/${sub} is listed but does not exist")
      endif()
      list(APPEND source_dirs ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${sub})
      list(APPEND test_dirs ${CMAKE_CURRENT_SOURCE_DIR}/tests/${dir}/${sub})
    else()
      list(APPEND source_dirs ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    endif()
  endforeach()
  quillbay_platform_sources(sources ${source_dirs})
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

  list(REMOVE_DUPLICATES test_dirs)
  quillbay_platform_sources(test_sources ${test_dirs})
  if(test_sources)
    string(REPLACE "/" "_" test_name ${dir})
    add_executable(${test_name}_tests ${test_sources})
    target_link_libraries(${test_name}_tests PRIVATE ${target} quillbay_gtest_main)
    quillbay_add_gtest_program(${test_name}_tests)
  endif()

  if(NOT WIN32)
    set(benches)
    foreach(test_dir ${test_dirs})
      file(GLOB found CONFIGURE_DEPENDS ${test_dir}/*_bench.cpp)
      list(APPEND benches ${found})
    endforeach()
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
