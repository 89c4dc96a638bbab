// The host console's UI thread waits for work instead of ticking every 50 ms: while its timer
// has nothing to do it sleeps (here for an hour), yet a wake and a clipboard change are handled
// at once, and work they bring runs on the timer's next tick and on every tick while it lasts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "components/clipboard/memory_clipboard.h"
#include "tests/components/support/another_program_copy.h"
#include "tests/support/wait_until.h"
#include "ui/console/console_ui_thread.h"

namespace Quillbay::UI {
namespace {

using namespace std::chrono_literals;
using Quillbay::Testing::WaitUntil;

struct Counts {
  std::atomic<int> timer{0};
  std::atomic<int> updates{0};
  std::atomic<int> wakes{0};
  std::atomic<int> busyAsked{0};
  std::atomic<int> work{0};  // Timer ticks still wanted.
  void* window = nullptr;    // The thread's, while it runs.
};

ConsoleUiThread::Handlers CountingHandlers(Counts& counts) {
  ConsoleUiThread::Handlers handlers;
  // The thread's window listens to the clipboard, as the clipboard manager makes it.
  handlers.start = [&counts](void* window) {
    counts.window = window;
    return Components::ProcessMemoryClipboard()->AddListener(window);
  };
  handlers.timer = [&counts] {
    ++counts.timer;
    if (counts.work > 0) --counts.work;
  };
  handlers.clipboardUpdate = [&counts] { ++counts.updates; };
  handlers.stop = [&counts] {
    Components::ProcessMemoryClipboard()->RemoveListener(counts.window);
  };
  handlers.wake = [&counts] { ++counts.wakes; };
  handlers.busy = [&counts] {
    ++counts.busyAsked;
    return counts.work > 0;
  };
  handlers.idleTick = 1h;
  return handlers;
}

TEST(ConsoleUiThreadPosix, WhileTheTimerHasNothingToDoAWakeAndAClipboardChangeComeAtOnce) {
  Counts counts;
  ConsoleUiThread thread;
  ASSERT_TRUE(thread.Start(CountingHandlers(counts)));
  thread.Wake();
  ASSERT_TRUE(WaitUntil([&] { return counts.wakes == 1; }, 20s));
  Testing::CopyAsAnotherProgram("Console UI test");
  ASSERT_TRUE(WaitUntil([&] { return counts.updates == 1; }, 20s));
  // Asked before the first wait and after each of the two rounds.
  ASSERT_TRUE(WaitUntil([&] { return counts.busyAsked >= 3; }, 20s));
  EXPECT_EQ(counts.timer, 0) << "an idle timer waits for its hour, not 50 ms";
  thread.Stop();
}

TEST(ConsoleUiThreadPosix, WorkAWakeBringsRunsOnTheNextTickAndOnEachTickWhileItLasts) {
  Counts counts;
  ConsoleUiThread::Handlers handlers = CountingHandlers(counts);
  // As a received item does: the wake leaves work that takes the timer three ticks, as a
  // clipboard write that finds the clipboard busy is tried again on later ticks.
  handlers.wake = [&counts] {
    ++counts.wakes;
    counts.work = 3;
  };
  ConsoleUiThread thread;
  ASSERT_TRUE(thread.Start(std::move(handlers)));
  thread.Wake();
  ASSERT_TRUE(WaitUntil([&] { return counts.timer == 3; }, 20s));
  EXPECT_EQ(counts.work, 0);
  thread.Stop();
}

}  // namespace
}  // namespace Quillbay::UI
