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

namespace Quillbay::Features {
namespace {

using namespace std::chrono_literals;

void CopyAsAnotherProgram() {
  const std::shared_ptr<Components::MemoryClipboard> clipboard =
      Components::ProcessMemoryClipboard();
  int otherWindow = 0;
  std::uint32_t error = 0;
  ASSERT_TRUE(clipboard->Open(&otherWindow, error));
  ASSERT_TRUE(clipboard->Empty(error));
  std::unique_ptr<Components::ClipboardBlock> block = clipboard->PrepareBlock({'x', 0});
  EXPECT_TRUE(clipboard->SetData(clipboard->RegisterFormat("Platform wake test"), block, error));
  clipboard->Close();
}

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
    CopyAsAnotherProgram();
    const bool woke = done.wait_for(20s) == std::future_status::ready;
    if (!woke) platform->Wake();  // Ends the test's wait, not the hour.
    waiter.join();
    EXPECT_TRUE(woke) << "round " << round << ": the change did not end the wait";
  }

  clipboard->RemoveListener(window);
  platform->StopShellMonitor();
  platform.reset();
  // Nothing of the platform is called once it is gone (the sanitizer would see it).
  CopyAsAnotherProgram();
}

}  // namespace
}  // namespace Quillbay::Features
