// Host build: the process's in-memory clipboard stands in for USER32. It tells each listening
// window of a change on the thread that closed the clipboard; the loop takes that over to its
// own thread, as a posted WM_CLIPBOARDUPDATE would.
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "components/clipboard/memory_clipboard.h"
#include "ui/console/console_ui_thread.h"

namespace Quillbay::UI {

struct ConsoleUiThread::Impl {
  void Run(Handlers handlers, std::promise<bool>& started);

  std::mutex mutex;  // Guards stopping, updated and woken.
  std::condition_variable wake;
  bool stopping = false;
  bool updated = false;
  bool woken = false;
  int windowToken = 0;
  std::thread thread;
};

ConsoleUiThread::ConsoleUiThread() : impl(std::make_unique<Impl>()) {}

ConsoleUiThread::~ConsoleUiThread() { Stop(); }

bool ConsoleUiThread::Start(Handlers handlers) {
  std::promise<bool> started;
  std::future<bool> result = started.get_future();
  impl->thread = std::thread([this, handlers = std::move(handlers), &started]() mutable {
    impl->Run(std::move(handlers), started);
  });
  return result.get();
}

void ConsoleUiThread::Impl::Run(Handlers handlers, std::promise<bool>& started) {
  const std::shared_ptr<Components::MemoryClipboard> clipboard =
      Components::ProcessMemoryClipboard();
  clipboard->SetUpdateDelivery([this](void* window) {
    if (window != &windowToken) return;
    {
      std::lock_guard lock(mutex);
      updated = true;
    }
    wake.notify_all();
  });
  const bool ready = handlers.start(&windowToken);
  started.set_value(ready);  // `started` is gone after this.
  if (ready) {
    auto lastTick = std::chrono::steady_clock::now();
    for (;;) {
      // Asked after every round: an update or a wake may have made work, which is then due a
      // tick after the last one (at once when that has passed).
      const bool busy = !handlers.busy || handlers.busy();
      const auto nextTick =
          lastTick + (busy ? std::chrono::steady_clock::duration(kTick) : handlers.idleTick);
      bool update = false;
      bool wakeCall = false;
      {
        std::unique_lock lock(mutex);
        wake.wait_until(lock, nextTick, [&] { return stopping || updated || woken; });
        if (stopping) break;
        update = std::exchange(updated, false);
        wakeCall = std::exchange(woken, false);
      }
      if (update) handlers.clipboardUpdate();
      if (wakeCall && handlers.wake) handlers.wake();
      const auto now = std::chrono::steady_clock::now();
      if (now >= nextTick) {
        handlers.timer();
        lastTick = now;  // Late ticks are not made up.
      }
    }
    handlers.stop();
  }
  clipboard->SetUpdateDelivery({});
}

void ConsoleUiThread::Wake() {
  {
    std::lock_guard lock(impl->mutex);
    impl->woken = true;
  }
  impl->wake.notify_all();
}

void ConsoleUiThread::Stop() {
  {
    std::lock_guard lock(impl->mutex);
    impl->stopping = true;
  }
  impl->wake.notify_all();
  if (impl->thread.joinable()) impl->thread.join();
}

}  // namespace Quillbay::UI
