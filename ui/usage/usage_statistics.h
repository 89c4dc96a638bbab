#pragma once
// Counts the clipboard items received from peers and reports that count to the web service at
// most once a local day, and reports each successful pairing. The state lives in the registry
// (PendingRemoteClipboardUpdateCount as REG_QWORD, LastDailyUsagePostDay as REG_SZ); between
// calls the object holds only where to find it. Posts run after the lock is released, on a
// detached thread each (or at once on the caller's thread when a post function was given), and
// their results are not used. Any thread may call; the counters are updated under one lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "components/stores/user_registry.h"
#include "ui/usage/local_day.h"
#include "ui/web/web_service.h"

namespace Quillbay::UI {

inline constexpr wchar_t kPendingUpdateCountValue[] = L"PendingRemoteClipboardUpdateCount";
inline constexpr wchar_t kLastDailyUsagePostDayValue[] = L"LastDailyUsagePostDay";
inline constexpr std::uint64_t kMaxCountPerPost = 1000000;
inline constexpr std::uint32_t kUsagePostTimeoutMs = 10000;

// Runs `work` away from the caller; throws std::system_error when it cannot.
using UsagePostRunner = std::function<void(std::function<void()> work)>;

// Starts a thread for `work` and detaches it.
void RunOnDetachedThread(std::function<void()> work);

struct UsageOptions {
  LocalDayClock today = LocalDayToday;
  UsagePostRunner runner = RunOnDetachedThread;
};

class UsageStatistics {
 public:
  // Replaces the network post (PostJson with 10 s) when set.
  using PostFunction = std::function<void(const std::wstring& url, const std::string& body)>;

  UsageStatistics(PostFunction post, Components::UserRegistryKey key, WebService web,
                  UsageOptions options = {});
  UsageStatistics(const UsageStatistics&) = delete;
  UsageStatistics& operator=(const UsageStatistics&) = delete;

  // Adds one to the pending count (a value that cannot be read is left alone).
  void RecordRemoteClipboardUpdate();
  // Once a local day: records the day, zeroes the pending count and then posts it, in posts of
  // at most 1,000,000. A failed post does not bring the count back.
  void PostDailyUsage();
  // The empty pairing event.
  void PostPairingSuccess();
  // Nothing for a count of 0, or for a pairing event with a count other than 1.
  void PostSuccess(bool pairing, std::uint64_t count);

 private:
  struct Request {
    std::wstring url;
    bool pairing = false;
    std::uint64_t count = 0;  // Still to report; 1 for the pairing event.
    PostFunction post;
  };
  void Send(Request request) const;
  static void PostCount(Request& request);

  const PostFunction post;
  const Components::UserRegistryKey key;
  const WebService web;
  const UsageOptions options;
  std::mutex lock;  // Serialises the read-modify-writes of the values and the daily report.
};

}  // namespace Quillbay::UI
