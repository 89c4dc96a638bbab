#pragma once
// Updates through the update framework (WinSparkle.dll, imported by name and not part of the
// program): the manager checks its configuration, hands the framework the application's
// details, the feed URL and the Ed25519 key that update signatures are checked against,
// installs the two callbacks through which the framework asks whether the program may shut down
// and asks it to quit, starts it, runs manual checks with the framework's own window, and stops
// it. Start, CheckForUpdates and Stop run on the UI thread; the framework calls the callbacks on
// threads of its own. Only one manager per process can be started at a time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Quillbay::UI {

// The framework's entry points, in this order. Any set of functions with these signatures can
// stand in for the framework.
struct UpdateFrameworkApi {
  void (*setAppDetails)(const wchar_t* companyName, const wchar_t* appName,
                        const wchar_t* appVersion);
  void (*setAppcastUrl)(const char* url);
  // 1 when the key is accepted.
  int (*setEddsaPublicKey)(const char* publicKeyBase64);
  void (*setCanShutdownCallback)(int (*callback)());
  void (*setShutdownRequestCallback)(void (*callback)());
  void (*init)();
  void (*cleanup)();  // No callback arrives after it.
  void (*checkUpdateWithUi)();
};

// The window that receives the quit request, as an HWND's value.
using UpdateWindow = std::uintptr_t;

// What the manager asks of the window system: whether a window exists (IsWindow) and posting a
// message to it with both parameters 0 (PostMessageW). The host build has no windows: none
// exists there, and the tests bring their own.
struct UpdateWindowOps {
  bool (*isWindow)(UpdateWindow window);
  void (*post)(UpdateWindow window, std::uint32_t message);
};
UpdateWindowOps PlatformUpdateWindowOps();

// The feed URL check: 1 to 8192 bytes; no CR, LF, tab, space, double quote, backslash or '#';
// no other control byte or 0x7F; valid UTF-8; and the platform's URL parser (WinHttpCrackUrl,
// libcurl's on the host build) finds the https scheme, a host and neither a user name nor a
// password.
bool IsValidUpdateFeedUrl(const std::string& url);
// The parser's part of that check.
bool CracksAsUpdateFeedUrl(const std::wstring& url);

class UpdateManager {
 public:
  struct Config {
    std::wstring version;
    std::string feedUrl;    // UTF-8.
    std::string publicKey;  // Ed25519, Base64.
  };

  // What the framework's callbacks reach, shared with the process-wide pointer while started.
  struct CallbackState {
    CallbackState(UpdateWindow window, std::uint32_t message, std::function<bool()> canShutdown,
                  void (*post)(UpdateWindow, std::uint32_t));

    const UpdateWindow window;    // Receives the quit request.
    const std::uint32_t message;  // Posted for the quit request, both parameters 0.
    const std::function<bool()> canShutdown;
    void (*const post)(UpdateWindow, std::uint32_t);
    std::atomic<bool> stopped{false};  // Set at Stop: a late callback does nothing.
  };

  // No `api`: the framework could not be bound, and every start is refused with that reason.
  explicit UpdateManager(std::optional<UpdateFrameworkApi> api,
                         UpdateWindowOps windows = PlatformUpdateWindowOps());
  // As Stop.
  ~UpdateManager();
  UpdateManager(const UpdateManager&) = delete;
  UpdateManager& operator=(const UpdateManager&) = delete;

  // True when started now or already started (the new canShutdown is then dropped). False with
  // the reason in Status: no framework, an invalid feed URL, no key, a missing window, message
  // (below 0x8000) or function, another manager already started, or a key the framework refused.
  // Nothing is logged here.
  bool Start(UpdateWindow window, std::uint32_t message, const Config& config,
             std::function<bool()> canShutdown);
  // Runs a check with the framework's window; false when not started.
  bool CheckForUpdates();
  // Stops the framework and removes the callbacks; nothing when not started.
  void Stop();

  // The last refusal or state; empty while started.
  const std::wstring& Status() const { return status; }

 private:
  const std::optional<UpdateFrameworkApi> api;
  const UpdateWindowOps windows;
  std::shared_ptr<CallbackState> state;  // Set while started.
  bool started = false;
  std::wstring status;
};

}  // namespace Quillbay::UI
