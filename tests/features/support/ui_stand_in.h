#pragma once
// The tray's UI thread for a share-clipboard service, in a test or a benchmark: a thread that
// runs the service's OnClipboardUpdate for each clipboard notification, its OnTimer when woken
// (the tray's posted message) and, when given a period, on a timer as well; it keeps the
// longest single call (a stretch in which the UI would not have answered).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "features/share_clipboard/share_clipboard_service.h"

namespace Quillbay::Features::Testing {

class UiStandIn {
 public:
  using Clock = std::chrono::steady_clock;

  UiStandIn() = default;
  ~UiStandIn() { Stop(); }
  UiStandIn(const UiStandIn&) = delete;
  UiStandIn& operator=(const UiStandIn&) = delete;

  // `afterCall` runs on the thread after each call, outside the measured stretch.
  void Start(ShareClipboardService& service, std::optional<std::chrono::milliseconds> tick,
             std::function<void()> afterCall = {}) {
    thread = std::thread([this, &service, tick, afterCall = std::move(afterCall)] {
      Run(service, tick, afterCall);
    });
  }
  void Stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
  }
  // Stops the thread when it goes. Declared after the service, it ends the thread's calls
  // into the service before the service goes, also when a failed check ends a test early.
  class StopOnExit {
   public:
    explicit StopOnExit(UiStandIn& ui) : ui(ui) {}
    ~StopOnExit() { ui.Stop(); }
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;

   private:
    UiStandIn& ui;
  };
  // Any thread: the posted message of the tray's wake.
  void Wake() {
    {
      std::lock_guard lock(mutex);
      woken = true;
    }
    wake.notify_all();
  }
  // Any thread: WM_CLIPBOARDUPDATE.
  void Notify() {
    {
      std::lock_guard lock(mutex);
      updated = true;
    }
    wake.notify_all();
  }
  Clock::duration Longest() const {
    std::lock_guard lock(mutex);
    return longest;
  }
  void ResetLongest() {
    std::lock_guard lock(mutex);
    longest = {};
  }
  std::size_t Wakes() const {
    std::lock_guard lock(mutex);
    return wakes;
  }

 private:
  void Run(ShareClipboardService& service, std::optional<std::chrono::milliseconds> tick,
           const std::function<void()>& afterCall) {
    const auto measured = [&](const std::function<void()>& call) {
      const Clock::time_point begin = Clock::now();
      call();
      const Clock::duration took = Clock::now() - begin;
      {
        std::lock_guard lock(mutex);
        longest = std::max(longest, took);
      }
      if (afterCall) afterCall();
    };
    Clock::time_point nextTick = Clock::now() + tick.value_or(std::chrono::hours(1));
    for (;;) {
      bool update = false;
      bool wakeCall = false;
      {
        std::unique_lock lock(mutex);
        wake.wait_until(lock, nextTick, [&] { return stopping || updated || woken; });
        if (stopping) return;
        update = std::exchange(updated, false);
        wakeCall = std::exchange(woken, false);
        if (wakeCall) ++wakes;
      }
      if (update) measured([&] { service.OnClipboardUpdate(); });
      if (wakeCall) measured([&] { service.OnTimer(); });
      if (tick && Clock::now() >= nextTick) {
        measured([&] { service.OnTimer(); });
        nextTick += *tick;
        if (nextTick <= Clock::now()) nextTick = Clock::now() + *tick;
      }
    }
  }

  mutable std::mutex mutex;  // Guards the flags and the figures.
  std::condition_variable wake;
  bool stopping = false;
  bool woken = false;
  bool updated = false;
  Clock::duration longest{};
  std::size_t wakes = 0;
  std::thread thread;
};

}  // namespace Quillbay::Features::Testing
