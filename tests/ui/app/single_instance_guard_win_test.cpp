#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ui/app/executable_path.h"
#include "ui/app/single_instance_guard.h"

namespace Quillbay::UI {
namespace {

// Each test has a name of its own: ctest runs tests in parallel processes.
std::wstring UniqueName(const wchar_t* test) {
  return std::wstring(L"Local\\QuillbayTests.") + test + L"." +
         std::to_wstring(GetCurrentProcessId());
}

// Runs the probe program beside this test program with `name` and returns its exit code.
DWORD RunProbe(const std::wstring& name) {
  const std::filesystem::path probe =
      std::filesystem::path(GetExecutablePath()).parent_path() / L"single_instance_probe.exe";
  std::wstring commandLine = L"\"" + probe.wstring() + L"\" " + name;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(probe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start " << probe << " error=" << GetLastError();
    return 0xFFFFFFFF;
  }
  WaitForSingleObject(process.hProcess, 60'000);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

TEST(SingleInstanceGuardTest, SecondProcessFindsTheFirstAndTheNameIsFreeAfterIt) {
  const std::wstring name = UniqueName(L"SecondProcess");
  {
    const SingleInstanceGuard first(name);
    ASSERT_EQ(first.GetStatus(), SingleInstanceGuard::kFirstInstance);
    EXPECT_EQ(first.WinError(), 0u);
    EXPECT_EQ(RunProbe(name), static_cast<DWORD>(SingleInstanceGuard::kAlreadyRunning));
  }
  EXPECT_EQ(RunProbe(name), static_cast<DWORD>(SingleInstanceGuard::kFirstInstance))
      << "the mutex is released with the guard";
}

TEST(SingleInstanceGuardTest, DuplicateDoesNotKeepTheName) {
  const std::wstring name = UniqueName(L"Duplicate");
  auto first = std::make_unique<SingleInstanceGuard>(name);
  {
    const SingleInstanceGuard second(name);
    EXPECT_EQ(second.GetStatus(), SingleInstanceGuard::kAlreadyRunning);
    EXPECT_EQ(second.WinError(), static_cast<std::uint32_t>(ERROR_ALREADY_EXISTS));
  }
  first.reset();
  const SingleInstanceGuard third(name);
  EXPECT_EQ(third.GetStatus(), SingleInstanceGuard::kFirstInstance)
      << "neither guard may leave a handle behind";
}

TEST(SingleInstanceGuardTest, FailuresCarryTheWindowsError) {
  const SingleInstanceGuard empty(L"");
  EXPECT_EQ(empty.GetStatus(), SingleInstanceGuard::kFailed);
  EXPECT_EQ(empty.WinError(), 87u);

  // A backslash is not allowed in a name below the namespace prefix.
  const SingleInstanceGuard bad(L"Local\\Quillbay\\Bad");
  EXPECT_EQ(bad.GetStatus(), SingleInstanceGuard::kFailed);
  EXPECT_NE(bad.WinError(), 0u);
}

}  // namespace
}  // namespace Quillbay::UI
