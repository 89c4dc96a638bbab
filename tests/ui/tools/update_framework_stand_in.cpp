// A stand-in for the update framework's DLL (WinSparkle.dll) with the eight exports the program
// calls, built beside the programs for the Wine runs and the tests; a release ships the
// framework's own DLL in its place. It fetches nothing. It checks the public key as the
// framework does (Base64 of 32 bytes), and records every call, one line each, in the file that
// the environment variable QUILLBAY_UPDATE_STAND_IN_LOG names (nothing when unset). With
// QUILLBAY_UPDATE_STAND_IN_OFFER=1 a check finds an update that the user installs: on a thread
// of its own it asks whether the program can shut down and, when it may, asks it to quit, as
// the framework does before it runs an installer.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex mutex;  // Guards the file writes, the callbacks and the check thread.
int (*canShutdown)() = nullptr;
void (*shutdownRequest)() = nullptr;
std::thread checkThread;

void Record(const std::string& line) {
  const char* path = std::getenv("QUILLBAY_UPDATE_STAND_IN_LOG");
  if (path == nullptr || *path == '\0') return;
  std::lock_guard lock(mutex);
  if (FILE* file = std::fopen(path, "ab")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

std::string Utf8(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// The framework takes an Ed25519 public key as standard Base64 of its 32 bytes.
bool IsEd25519KeyText(const char* key) {
  if (key == nullptr) return false;
  const std::string text = key;
  if (text.size() != 44 || text[43] != '=' || text[42] == '=') return false;
  for (std::size_t i = 0; i < 43; ++i) {
    const char c = text[i];
    const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '/';
    if (!digit) return false;
  }
  return true;
}

void JoinCheck() {
  std::thread finished;
  {
    std::lock_guard lock(mutex);
    finished = std::move(checkThread);
  }
  if (finished.joinable()) finished.join();
}

void OfferUpdate() {
  int (*ask)() = nullptr;
  void (*quit)() = nullptr;
  {
    std::lock_guard lock(mutex);
    ask = canShutdown;
    quit = shutdownRequest;
  }
  const int answer = ask != nullptr ? ask() : 0;
  Record("can_shutdown answered " + std::to_string(answer));
  if (answer != 0 && quit != nullptr) {
    Record("shutdown_request");
    quit();
  }
}

}  // namespace

extern "C" {

__declspec(dllexport) void __cdecl win_sparkle_set_app_details(const wchar_t* companyName,
                                                               const wchar_t* appName,
                                                               const wchar_t* appVersion) {
  Record("set_app_details " + Utf8(companyName) + "|" + Utf8(appName) + "|" + Utf8(appVersion));
}

__declspec(dllexport) void __cdecl win_sparkle_set_appcast_url(const char* url) {
  Record(std::string("set_appcast_url ") + (url != nullptr ? url : "(null)"));
}

__declspec(dllexport) int __cdecl win_sparkle_set_eddsa_public_key(const char* publicKey) {
  const int accepted = IsEd25519KeyText(publicKey) ? 1 : 0;
  Record("set_eddsa_public_key " + std::string(publicKey != nullptr ? publicKey : "(null)") +
         " -> " + std::to_string(accepted));
  return accepted;
}

__declspec(dllexport) void __cdecl win_sparkle_set_can_shutdown_callback(int (*callback)()) {
  {
    std::lock_guard lock(mutex);
    canShutdown = callback;
  }
  Record(callback != nullptr ? "set_can_shutdown_callback set" : "set_can_shutdown_callback none");
}

__declspec(dllexport) void __cdecl win_sparkle_set_shutdown_request_callback(void (*callback)()) {
  {
    std::lock_guard lock(mutex);
    shutdownRequest = callback;
  }
  Record(callback != nullptr ? "set_shutdown_request_callback set"
                             : "set_shutdown_request_callback none");
}

__declspec(dllexport) void __cdecl win_sparkle_init() { Record("init"); }

__declspec(dllexport) void __cdecl win_sparkle_cleanup() {
  // No callback may arrive after cleanup returns.
  JoinCheck();
  Record("cleanup");
}

__declspec(dllexport) void __cdecl win_sparkle_check_update_with_ui() {
  Record("check_update_with_ui");
  const char* offer = std::getenv("QUILLBAY_UPDATE_STAND_IN_OFFER");
  if (offer == nullptr || std::string(offer) != "1") return;
  JoinCheck();
  std::lock_guard lock(mutex);
  checkThread = std::thread(&OfferUpdate);
}

}  // extern "C"
