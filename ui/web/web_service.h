#pragma once
// Where the program's web service is, as the build configured it: the service host that the
// posts go to, the website the About dialog opens and the support address of the Feedback
// dialog's error text. Each is empty unless the build sets it (the CMake cache variables
// QUILLBAY_SERVICE_HOST, QUILLBAY_WEBSITE_URL and QUILLBAY_SUPPORT_ADDRESS). Without a service
// host nothing is posted: the callers ask for a URL, get none and do nothing, and the first
// such refusal logs that web services are not configured, once for a service and its copies.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Quillbay::UI {

inline constexpr wchar_t kFeedbackPath[] = L"/api/feedback";
inline constexpr wchar_t kPairingSuccessPath[] = L"/api/quillbay/clipboard/pairing-success";
inline constexpr wchar_t kSyncSuccessPath[] = L"/api/quillbay/clipboard/sync-success";
inline constexpr wchar_t kFirstLaunchPath[] = L"/api/quillbay/clipboard/first-launch";

struct WebServiceSettings {
  std::wstring host;            // Host name, optionally with ":port"; empty = not configured.
  std::wstring website;         // Complete URL of the website; may be empty.
  std::wstring supportAddress;  // E-mail address for support; may be empty.
};

// The settings this build was configured with.
WebServiceSettings BuildWebServiceSettings();

// Copies share the once-only log line; any thread may use it.
class WebService {
 public:
  explicit WebService(WebServiceSettings settings);

  bool Configured() const { return !settings.host.empty(); }
  // "https://", the host and `path`; none without a host (the first time, with the log line).
  std::optional<std::wstring> Url(std::wstring_view path) const;
  const std::wstring& Website() const { return settings.website; }
  const std::wstring& SupportAddress() const { return settings.supportAddress; }

 private:
  WebServiceSettings settings;
  std::shared_ptr<std::atomic<bool>> notConfiguredLogged;  // Shared by every copy.
};

}  // namespace Quillbay::UI
