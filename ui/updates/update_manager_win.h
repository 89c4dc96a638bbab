#pragma once
// Updates through the update framework (WinSparkle.dll, imported by name and not part of the
// program): the manager checks its configuration, hands the framework the application's
// details, the feed URL and the Ed25519 key that update signatures are checked against,
// installs the two callbacks through which the framework asks whether the program may shut down
// and asks it to quit, starts it, runs manual checks with the framework's own window, and stops
// it. Start, CheckForUpdates and Stop run on the UI thread; the framework calls the callbacks on
// threads of its own. Only one manager per process can be started at a time.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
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

// The functions imported from WinSparkle.dll.
UpdateFrameworkApi DefaultUpdateFrameworkApi();

// The feed URL check: 1 to 8192 bytes; no CR, LF, tab, space, double quote, backslash or '#';
// no other control byte or 0x7F; valid UTF-8; and WinHttpCrackUrl finds the https scheme, a
// host and neither a user name nor a password.
bool IsValidUpdateFeedUrl(const std::string& url);

class UpdateManager {
 public:
  struct Config {
    std::wstring version;
    std::string feedUrl;    // UTF-8.
    std::string publicKey;  // Ed25519, Base64.
  };

  // What the framework's callbacks reach, shared with the process-wide pointer while started.
  struct CallbackState {
    CallbackState(HWND window, UINT message, std::function<bool()> canShutdown);

    const HWND window;   // Receives the quit request.
    const UINT message;  // Posted for the quit request, both parameters 0.
    const std::function<bool()> canShutdown;
    std::atomic<bool> stopped{false};  // Set at Stop: a late callback does nothing.
  };

  explicit UpdateManager(UpdateFrameworkApi api);
  // As Stop.
  ~UpdateManager();
  UpdateManager(const UpdateManager&) = delete;
  UpdateManager& operator=(const UpdateManager&) = delete;

  // True when started now or already started (the new canShutdown is then dropped). False with
  // the reason in Status: an invalid feed URL, no key, a missing window, message (below 0x8000)
  // or function, another manager already started, or a key the framework refused. Nothing is
  // logged here.
  bool Start(HWND window, UINT message, const Config& config, std::function<bool()> canShutdown);
  // Runs a check with the framework's window; false when not started.
  bool CheckForUpdates();
  // Stops the framework and removes the callbacks; nothing when not started.
  void Stop();

  // The last refusal or state; empty while started.
  const std::wstring& Status() const { return status; }

 private:
  const UpdateFrameworkApi api;
  std::shared_ptr<CallbackState> state;  // Set while started.
  bool started = false;
  std::wstring status;
};

}  // namespace Quillbay::UI
