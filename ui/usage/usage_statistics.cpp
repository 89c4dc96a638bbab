#include "ui/usage/usage_statistics.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "network/log/log.h"
#include "ui/usage/registry_counter.h"
#include "ui/web/http_json_client.h"

namespace Quillbay::UI {
namespace {

constexpr char kTag[] = "Usage";
constexpr std::size_t kMaxDayUnits = 64;  // A stored day longer than this is not ours.

std::optional<std::wstring> StoredDay(const Components::UserRegistryKey& key) {
  std::optional<std::wstring> day = key.ReadString(kLastDailyUsagePostDayValue, kMaxDayUnits);
  if (day) day->erase(day->find_last_not_of(L'\0') + 1);
  return day;
}

}  // namespace

void RunOnDetachedThread(std::function<void()> work) { std::thread(std::move(work)).detach(); }

UsageStatistics::UsageStatistics(PostFunction postFunction, Components::UserRegistryKey registryKey,
                                 WebService webService, UsageOptions usageOptions)
    : post(std::move(postFunction)),
      key(std::move(registryKey)),
      web(std::move(webService)),
      options(std::move(usageOptions)) {}

void UsageStatistics::RecordRemoteClipboardUpdate() {
  const std::lock_guard<std::mutex> guard(lock);
  const std::optional<std::uint64_t> count = ReadRegistryCounter(key, kPendingUpdateCountValue);
  if (!count) return;
  key.WriteValue(kPendingUpdateCountValue,
                 Components::MakeRegistryQword(SaturatingIncrement(*count)));
}

void UsageStatistics::PostDailyUsage() {
  std::optional<std::wstring> url = web.Url(kSyncSuccessPath);
  if (!url) return;  // Nothing leaves the computer; the count keeps growing.
  std::uint64_t pending = 0;
  {
    const std::lock_guard<std::mutex> guard(lock);
    const std::string today = options.today();
    if (today.empty()) return;
    const std::wstring todayText(today.begin(), today.end());
    if (StoredDay(key).value_or(L"") == todayText) return;
    const std::optional<std::uint64_t> count = ReadRegistryCounter(key, kPendingUpdateCountValue);
    if (!count) return;
    // The day is recorded before the post, so that a day's report is attempted once.
    if (!key.WriteValue(kLastDailyUsagePostDayValue, Components::MakeRegistryString(todayText))
             .Succeeded() ||
        !key.WriteValue(kPendingUpdateCountValue, Components::MakeRegistryQword(0)).Succeeded()) {
      return;
    }
    pending = *count;
  }
  if (pending > 0) Send({std::move(*url), false, pending, post});
}

void UsageStatistics::PostPairingSuccess() { PostSuccess(true, 1); }

void UsageStatistics::PostSuccess(bool pairing, std::uint64_t count) {
  if (count == 0 || (pairing && count != 1)) return;
  std::optional<std::wstring> url = web.Url(pairing ? kPairingSuccessPath : kSyncSuccessPath);
  if (!url) return;
  Send({std::move(*url), pairing, count, post});
}

void UsageStatistics::Send(Request request) const {
  if (request.post) {
    PostCount(request);
    return;
  }
  try {
    options.runner([request = std::move(request)]() mutable { PostCount(request); });
  } catch (const std::exception& error) {
    // Only this post is lost; the caller (the tray's message handler) carries on.
    Network::Log(kTag, std::string("usage post not started: ") + error.what(), Network::kLogError);
  }
}

void UsageStatistics::PostCount(Request& request) {
  while (request.count > 0) {
    const std::uint64_t n = std::min(request.count, kMaxCountPerPost);
    const std::string body = request.pairing ? "{}" : "{\"count\":" + std::to_string(n) + "}";
    if (request.post) {
      request.post(request.url, body);
    } else {
      PostJson(request.url, body, kUsagePostTimeoutMs);  // The client logs its failures.
    }
    request.count -= n;
  }
}

}  // namespace Quillbay::UI
