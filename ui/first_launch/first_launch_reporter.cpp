#include "ui/first_launch/first_launch_reporter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

#include "network/log/log.h"
#include "ui/first_launch/uuid_v4.h"

namespace Quillbay::UI {
namespace {

constexpr char kTag[] = "Usage";
constexpr auto kLongestWait = std::chrono::milliseconds(86400000);

using Clock = std::chrono::steady_clock;

bool Delivered(const HttpJsonResponse& response) {
  return response.error.empty() && response.status >= 200 && response.status <= 299;
}

bool Transient(const HttpJsonResponse& response) {
  return !response.error.empty() || response.status == 408 || response.status == 429 ||
         (response.status >= 500 && response.status <= 599);
}

// 5 s doubled `count` times, at most 300 s; the count then moves on, up to its cap.
double NextDelaySeconds(std::uint32_t& count) {
  const double delay =
      std::min(kFirstLaunchFirstDelaySeconds * std::pow(2.0, count), kFirstLaunchMaxDelaySeconds);
  if (count < kFirstLaunchMaxDoublings) ++count;
  return delay;
}

std::string Seconds(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", seconds);
  return text;
}

}  // namespace

FirstLaunchDependencies RegistryFirstLaunchDependencies(const Components::UserRegistryKey& key) {
  return {[key] { return LoadFirstLaunchState(key); },
          [key](const FirstLaunchState& state) { return SaveFirstLaunchState(key, state); },
          [](const std::wstring& url, const std::string& body, const std::atomic<bool>& cancel) {
            return PostJsonAsync(url, body, cancel);
          }};
}

FirstLaunchAttempts::FirstLaunchAttempts(FirstLaunchDependencies dependencies,
                                         std::wstring serviceUrl, const std::atomic<bool>& stopFlag)
    : deps(std::move(dependencies)), url(std::move(serviceUrl)), stop(stopFlag) {}

FirstLaunchStep FirstLaunchAttempts::RunAttempt() {
  if (stop.load()) return {};
  try {
    return Attempt();
  } catch (const std::exception& error) {
    return RetryPreparation(std::string("first-launch preparation/transport failed: ") +
                            error.what());
  } catch (...) {
    return RetryPreparation("first-launch preparation/transport failed");
  }
}

// A registry that keeps refusing (access denied on the application key) must not bring a
// retry and a log line every 5 s for ever: these retries grow as the transport's do.
FirstLaunchStep FirstLaunchAttempts::RetryPreparation(const std::string& what,
                                                      const std::string& retryWhat) {
  const double delay = NextDelaySeconds(preparationAttempt);
  Network::Log(
      kTag,
      what + "; retry" + retryWhat + " in " + std::to_string(static_cast<long long>(delay)) + "s",
      Network::kLogError);
  return {static_cast<std::int64_t>(delay * 1000), true};
}

FirstLaunchStep FirstLaunchAttempts::Attempt() {
  FirstLaunchState state = deps.load();
  if (IsValidFirstLaunchId(state) && state.completed) return {};
  if (!IsValidFirstLaunchId(state)) state.eventId = NewUuidV4();
  state.completed = false;
  if (!deps.save(state)) return RetryPreparation("first-launch state save failed");
  if (stop.load()) return {};

  Network::Log(kTag, "sending first-launch id=" + state.eventId);
  const std::string body =
      "{\"eventId\":\"" + state.eventId + "\"}";  // A valid id needs no escaping.
  const HttpJsonResponse response = deps.post(url, body, stop);
  if (stop.load()) return {};

  if (Delivered(response)) {
    if (deps.load().eventId != state.eventId) {
      return RetryPreparation("first-launch state changed", " preparation");
    }
    state.completed = true;
    if (!deps.save(state)) return RetryPreparation("first-launch completion save failed");
    attempt = 0;
    preparationAttempt = 0;
    Network::Log(kTag, "recorded first-launch id=" + state.eventId);
    return {};
  }
  preparationAttempt = 0;  // The service answered or the transport failed: preparation is fine.
  LogPostFailure(url, response);
  if (!Transient(response)) {
    Network::Log(kTag, "first-launch rejected; will retry next launch", Network::kLogError);
    return {};
  }
  double delay = NextDelaySeconds(attempt);
  if (std::isfinite(response.retryAfter)) {
    delay = std::min(std::max(response.retryAfter, delay), kFirstLaunchMaxDelaySeconds);
  }
  Network::Log(kTag,
               "retry first-launch status=" + std::to_string(response.status) +
                   " delaySeconds=" + Seconds(delay),
               Network::kLogError);
  return {static_cast<std::int64_t>(delay * 1000), true};
}

FirstLaunchReporter::FirstLaunchReporter(FirstLaunchDependencies dependencies, WebService service)
    : deps(std::move(dependencies)), web(std::move(service)) {}

FirstLaunchReporter::~FirstLaunchReporter() { Stop(); }

void FirstLaunchReporter::Start() {
  const std::lock_guard<std::mutex> guard(threadMutex);
  if (thread.joinable()) return;
  std::optional<std::wstring> url = web.Url(kFirstLaunchPath);
  if (!url) return;
  stop = false;
  thread = std::thread(&FirstLaunchReporter::Run, this, std::move(*url));
}

void FirstLaunchReporter::Stop() {
  const std::lock_guard<std::mutex> guard(threadMutex);
  {
    const std::lock_guard<std::mutex> waitGuard(waitMutex);
    stop = true;
  }
  wake.notify_all();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // Never joined from itself; it ends on its own after this call.
  } else {
    thread.join();
  }
}

void FirstLaunchReporter::Run(std::wstring url) {
  FirstLaunchAttempts attempts(deps, std::move(url), stop);
  while (!stop.load()) {
    const FirstLaunchStep step = attempts.RunAttempt();
    if (!step.retry) return;
    std::unique_lock<std::mutex> lock(waitMutex);
    const Clock::time_point now = Clock::now();
    Clock::time_point deadline = now;
    if (step.delay > 0) {
      const auto delay = std::chrono::milliseconds(step.delay);
      const auto room =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
      deadline = delay >= room ? Clock::time_point::max() : now + delay;
    }
    while (Clock::now() < deadline) {
      if (stop.load()) return;
      const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      waiting = true;
      wake.wait_for(lock, std::min(remaining, kLongestWait));
      waiting = false;
    }
  }
}

}  // namespace Quillbay::UI
