#pragma once
// Decides whether this process may run: one instance per user session, held by a named mutex
// in the session's namespace for the whole life of the process.

#include <cstdint>
#include <string>

namespace Quillbay::UI {

inline constexpr wchar_t kTrayInstanceMutexName[] = L"Local\\QuillbayClipboard.TrayInstance";

class SingleInstanceGuard {
 public:
  enum Status : std::uint32_t {
    kFirstInstance = 0,
    kAlreadyRunning = 1,  // Another process holds the name.
    kFailed = 2,          // The mutex could not be created; see WinError().
  };

  // Creates (or finds) the mutex named `name`. An empty name fails with 87.
  explicit SingleInstanceGuard(const std::wstring& name);
  // Closes the mutex when this process holds it.
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  Status GetStatus() const { return status; }
  // The Win32 error seen; 0 for the first instance.
  std::uint32_t WinError() const { return winError; }

 private:
  void* mutex = nullptr;  // The mutex handle while this process is the first instance.
  Status status = kFailed;
  std::uint32_t winError = 0;
};

}  // namespace Quillbay::UI
