#include "ui/updates/update_manager.h"

#include <utility>

#include "network/base/text_encoding.h"

namespace Quillbay::UI {
namespace {

constexpr wchar_t kNotInitialized[] = L"The update service has not been initialized.";
constexpr wchar_t kNoFramework[] =
    L"Updates are disabled: the update framework could not be loaded.";
constexpr wchar_t kBadFeedUrl[] = L"A valid HTTPS update URL has not been configured.";
constexpr wchar_t kNoKey[] =
    L"Updates are disabled: the Ed25519 public key has not been configured.";
constexpr wchar_t kIncomplete[] = L"Update initialization parameters are incomplete.";
constexpr wchar_t kAlreadyStarted[] = L"Updates have already been started by another manager.";
constexpr wchar_t kKeyRefused[] = L"Updates are disabled: the Ed25519 public key is invalid.";
constexpr wchar_t kStopped[] = L"The update service has stopped.";

constexpr std::size_t kMaxFeedUrlBytes = 8192;
constexpr std::uint32_t kLowestAppMessage =
    0x8000;  // WM_APP: below it the message is the system's.

// The state of the one started manager. The framework's callbacks take no context, so they
// find it here; a copy keeps it alive while a callback runs. Released at process exit.
std::atomic<std::shared_ptr<UpdateManager::CallbackState>>& ProcessState() {
  static std::atomic<std::shared_ptr<UpdateManager::CallbackState>> current;
  return current;
}

int CanShutdownEntry() {
  const std::shared_ptr<UpdateManager::CallbackState> state = ProcessState().load();
  if (!state || state->stopped) return 0;
  try {
    return state->canShutdown() ? 1 : 0;
  } catch (...) {
    return 0;  // An empty function throws too: no answer is a no.
  }
}

void ShutdownRequestEntry() {
  const std::shared_ptr<UpdateManager::CallbackState> state = ProcessState().load();
  if (state && !state->stopped) state->post(state->window, state->message);
}

}  // namespace

bool IsValidUpdateFeedUrl(const std::string& url) {
  if (url.empty() || url.size() > kMaxFeedUrlBytes) return false;
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;  // CR, LF and tab among them.
    if (c == ' ' || c == '"' || c == '\\' || c == '#') return false;
  }
  const std::wstring wide = Utf8ToWide(url);
  return !wide.empty() && CracksAsUpdateFeedUrl(wide);
}

UpdateManager::CallbackState::CallbackState(UpdateWindow targetWindow, std::uint32_t quitMessage,
                                            std::function<bool()> canShutdownFunction,
                                            void (*postFunction)(UpdateWindow, std::uint32_t))
    : window(targetWindow),
      message(quitMessage),
      canShutdown(std::move(canShutdownFunction)),
      post(postFunction) {}

UpdateManager::UpdateManager(std::optional<UpdateFrameworkApi> frameworkApi,
                             UpdateWindowOps windowOps)
    : api(frameworkApi), windows(windowOps), status(api ? kNotInitialized : kNoFramework) {}

UpdateManager::~UpdateManager() { Stop(); }

bool UpdateManager::Start(UpdateWindow window, std::uint32_t message, const Config& config,
                          std::function<bool()> canShutdown) {
  if (started) return true;
  if (!api) {
    status = kNoFramework;
    return false;
  }
  if (!IsValidUpdateFeedUrl(config.feedUrl)) {
    status = kBadFeedUrl;
    return false;
  }
  if (config.publicKey.empty()) {
    status = kNoKey;
    return false;
  }
  if (config.version.empty() || !windows.isWindow(window) || message < kLowestAppMessage ||
      !canShutdown) {
    status = kIncomplete;
    return false;
  }
  auto fresh =
      std::make_shared<CallbackState>(window, message, std::move(canShutdown), windows.post);
  std::shared_ptr<CallbackState> expected;
  if (!ProcessState().compare_exchange_strong(expected, fresh)) {
    status = kAlreadyStarted;
    return false;
  }
  if (api->setEddsaPublicKey(config.publicKey.c_str()) != 1) {
    ProcessState().store(nullptr);
    status = kKeyRefused;
    return false;
  }
  state = std::move(fresh);
  api->setAppDetails(L"Quillbay", L"Quillbay Clipboard", config.version.c_str());
  api->setAppcastUrl(config.feedUrl.c_str());
  api->setCanShutdownCallback(&CanShutdownEntry);
  api->setShutdownRequestCallback(&ShutdownRequestEntry);
  api->init();
  started = true;
  status.clear();
  return true;
}

bool UpdateManager::CheckForUpdates() {
  if (!started) return false;
  api->checkUpdateWithUi();
  return true;
}

void UpdateManager::Stop() {
  if (!started) return;
  state->stopped = true;
  ProcessState().store(nullptr);
  api->cleanup();
  api->setCanShutdownCallback(nullptr);
  api->setShutdownRequestCallback(nullptr);
  state.reset();
  started = false;
  status = kStopped;
}

}  // namespace Quillbay::UI
