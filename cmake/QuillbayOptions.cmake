# Compiler settings shared by every target of both builds.
add_library(quillbay_options INTERFACE)
option(QUILLBAY_FUZZ "Build the libFuzzer targets (clang): everything with libFuzzer's coverage, ASan and UBSan" OFF)
target_compile_options(quillbay_options INTERFACE -Wall -Wextra)
if(NOT QUILLBAY_FUZZ)
  # The fuzz build (clang) runs the code; the two builds of the product police its warnings.
  target_compile_options(quillbay_options INTERFACE -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports impossible overlaps in optimised std::string concatenation (GCC bug 105329).
  target_compile_options(quillbay_options INTERFACE -Wno-restrict)
endif()
target_include_directories(quillbay_options INTERFACE ${PROJECT_SOURCE_DIR})

if(WIN32)
  # Windows 10 APIs, wide Win32 entry points, and no min/max macros from <windows.h>.
  target_compile_definitions(quillbay_options INTERFACE
    _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  # Without -static the programs need libstdc++-6.dll beside them and fail silently under Wine.
  # Subsystem version 6.0 (Windows Vista and later), not binutils' 5.2 of Windows XP.
  target_link_options(quillbay_options INTERFACE -static
    -Wl,--major-subsystem-version,6,--minor-subsystem-version,0
    -Wl,--major-os-version,6,--minor-os-version,0)
else()
  option(QUILLBAY_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
  option(QUILLBAY_TSAN "Build with ThreadSanitizer in place of the other sanitizers" OFF)
  if(QUILLBAY_FUZZ)
    target_compile_options(quillbay_options INTERFACE
      -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
    target_link_options(quillbay_options INTERFACE -fsanitize=address,undefined)
  elseif(QUILLBAY_TSAN)
    # ThreadSanitizer cannot share a process with AddressSanitizer. A race is a failure: the
    # tests' programs end with its exit code once it has reported one.
    target_compile_options(quillbay_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(quillbay_options INTERFACE -fsanitize=thread)
  elseif(QUILLBAY_SANITIZE)
    target_compile_options(quillbay_options INTERFACE
      -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(quillbay_options INTERFACE -fsanitize=address,undefined)
  endif()
  find_package(Threads REQUIRED)
  target_link_libraries(quillbay_options INTERFACE Threads::Threads)
endif()
