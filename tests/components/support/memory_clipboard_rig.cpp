#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "components/clipboard/memory_clipboard.h"
#include "tests/components/support/clipboard_rig.h"

namespace Quillbay::Testing {
namespace {

using namespace Components;

class MemoryClipboardRig final : public ClipboardRig {
 public:
  MemoryClipboardRig()
      : clipboard(std::make_shared<MemoryClipboard>([this](void* window) {
          if (window == Window()) ++updates;
        })) {}

  std::unique_ptr<ClipboardAccess> NewAccess() override { return CreateClipboardAccess(clipboard); }
  std::shared_ptr<SystemClipboard> Clipboard() override { return clipboard; }
  void* Window() override { return &windowToken; }

  void CopyAsAnotherProgram(const std::vector<RigFormat>& formats) override {
    std::uint32_t error = 0;
    ASSERT_TRUE(clipboard->Open(&otherProgramToken, error));
    ASSERT_TRUE(clipboard->Empty(error));
    for (const RigFormat& format : formats) {
      const ClipboardFormat id =
          format.name.empty() ? format.id : clipboard->RegisterFormat(format.name);
      std::unique_ptr<ClipboardBlock> block = clipboard->PrepareBlock(format.data);
      EXPECT_TRUE(clipboard->SetData(id, block, error));
    }
    clipboard->Close();
  }

  void ForgetUpdates() override { updates = 0; }
  bool UpdateArrives() override { return updates.exchange(0) > 0; }  // Delivered at Close.

  void WhileHeldOpen(const std::function<void()>& action) override {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, release = false;
    std::thread holder([&] {
      std::uint32_t error = 0;
      const bool opened = clipboard->Open(&otherProgramToken, error);
      std::unique_lock lock(mutex);
      held = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
      if (opened) clipboard->Close();
    });
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return held; });
    }
    action();
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    changed.notify_all();
    holder.join();
  }

 private:
  int windowToken = 0;
  int otherProgramToken = 0;
  std::atomic<int> updates{0};
  const std::shared_ptr<MemoryClipboard> clipboard;
};

}  // namespace

std::unique_ptr<ClipboardRig> MakeMemoryClipboardRig() {
  return std::make_unique<MemoryClipboardRig>();
}

}  // namespace Quillbay::Testing
