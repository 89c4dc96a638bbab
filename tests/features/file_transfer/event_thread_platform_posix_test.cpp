// The host build's in-memory clipboard wakes a file-transfer manager's event thread for each
// change while the manager's window listens, as WM_CLIPBOARDUPDATE does on Windows, so the
// manager's wait has no 50 ms compare to stand in for it. A platform that is gone is never
// called.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>

#include "components/clipboard/memory_clipboard.h"
#include "features/file_transfer/event_thread_platform.h"
#include "tests/components/support/another_program_copy.h"

namespace Quillbay::Components::Files {
namespace {

using namespace std::chrono_literals;

TEST(EventThreadPlatformPosix, AClipboardChangeEndsAListeningManagersWaitAtOnce) {
  const std::shared_ptr<Components::MemoryClipboard> clipboard =
      Components::ProcessMemoryClipboard();
  std::unique_ptr<EventThreadPlatform> platform = CreateEventThreadPlatform();
  ASSERT_TRUE(platform->StartShellMonitor([](const std::filesystem::path&, bool) {}));
  void* const window = platform->MonitorWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(platform->ClipboardChangesWake());
  ASSERT_TRUE(clipboard->AddListener(window));

  for (int round = 0; round < 3; ++round) {
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    std::thread waiter([&] {
      platform->WaitForWork(std::chrono::steady_clock::now() + 1h);
      returned.set_value();
    });
    Testing::CopyAsAnotherProgram("Platform wake test");
    const bool woke = done.wait_for(20s) == std::future_status::ready;
    if (!woke) platform->Wake();  // Ends the test's wait, not the hour.
    waiter.join();
    EXPECT_TRUE(woke) << "round " << round << ": the change did not end the wait";
  }

  clipboard->RemoveListener(window);
  platform->StopShellMonitor();
  platform.reset();
  // Nothing of the platform is called once it is gone (the sanitizer would see it).
  Testing::CopyAsAnotherProgram("Platform wake test");
}

}  // namespace
}  // namespace Quillbay::Components::Files
