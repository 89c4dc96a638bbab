#pragma once
// Makes sure that an installation's first-launch event reaches the web service: keeps a random
// event id with a done flag in the registry, posts the id with the cancellable client, retries
// transient failures with a growing delay on a thread of its own, and marks the id done once
// the service accepts it. The UI thread calls Start and Stop; Stop cuts any wait or post short.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "components/stores/user_registry.h"
#include "ui/first_launch/first_launch_state.h"
#include "ui/web/http_json_client.h"
#include "ui/web/web_service.h"

namespace Quillbay::UI {

// What the reporter stands on, so that its logic can run over other storage or transport.
struct FirstLaunchDependencies {
  std::function<FirstLaunchState()> load;
  std::function<bool(const FirstLaunchState&)> save;
  std::function<HttpJsonResponse(const std::wstring& url, const std::string& body,
                                 const std::atomic<bool>& cancel)>
      post;
};

// Load and save on `key`, post with PostJsonAsync.
FirstLaunchDependencies RegistryFirstLaunchDependencies(const Components::UserRegistryKey& key);

// The outcome of one attempt: whether to try again, and after how many milliseconds.
struct FirstLaunchStep {
  std::int64_t delay = 0;
  bool retry = false;
};

inline constexpr double kFirstLaunchFirstDelaySeconds = 5;
inline constexpr double kFirstLaunchMaxDelaySeconds = 300;
inline constexpr std::uint32_t kFirstLaunchMaxDoublings = 6;  // 5 s x 2^6 passes 300 s.

// The attempts of one run of the reporter's thread: the dependencies it copied and its
// back-off counters. Owned by that thread.
class FirstLaunchAttempts {
 public:
  FirstLaunchAttempts(FirstLaunchDependencies deps, std::wstring url,
                      const std::atomic<bool>& stop);

  // One attempt: load, make and save an id when needed, post it, and record the acceptance.
  // Transport failures, 408, 429 and 5xx retry after 5, 10, 20 ... 300 s (longer when the
  // service's Retry-After asks); any other answer ends the run. Failures to prepare (the
  // registry, the random generator) retry after the same growing delays.
  FirstLaunchStep RunAttempt();

 private:
  FirstLaunchStep Attempt();
  // Logs `what`, "; retry", `retryWhat`, " in " and the seconds with "s"; the delay grows with
  // each failure in a row.
  FirstLaunchStep RetryPreparation(const std::string& what, const std::string& retryWhat = "");

  const FirstLaunchDependencies deps;
  const std::wstring url;
  const std::atomic<bool>& stop;         // The reporter's; outlives the attempts.
  std::uint32_t attempt = 0;             // Transient transport failures in a row, up to 6.
  std::uint32_t preparationAttempt = 0;  // Preparation failures in a row, up to 6.
};

class FirstLaunchReporter {
 public:
  FirstLaunchReporter(FirstLaunchDependencies deps, WebService web);
  ~FirstLaunchReporter();  // Stops first.
  FirstLaunchReporter(const FirstLaunchReporter&) = delete;
  FirstLaunchReporter& operator=(const FirstLaunchReporter&) = delete;

  // Starts the thread unless one exists; nothing when no web service is configured. Throws
  // std::system_error when the thread cannot be created.
  void Start();
  // Ends any wait or post, and joins the thread. Safe when never started or already stopped.
  void Stop();

  // Whether the thread is waiting before its next attempt (tests stop it there).
  bool WaitingForTesting() const { return waiting.load(); }

 private:
  void Run(std::wstring url);

  const FirstLaunchDependencies deps;
  const WebService web;
  std::atomic<bool> stop{false};
  std::atomic<bool> waiting{false};
  std::mutex threadMutex;  // Keeps Start and Stop apart; guards thread.
  std::mutex waitMutex;    // With wake: Stop sets stop under it, so no wait misses it.
  std::condition_variable wake;
  std::thread thread;
};

}  // namespace Quillbay::UI
