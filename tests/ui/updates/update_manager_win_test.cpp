// The update manager's window operations on Windows: a window exists until it is destroyed,
// and the quit request arrives in its queue with both parameters 0.
#include <windows.h>
#include <gtest/gtest.h>

#include "ui/updates/update_manager.h"

namespace Quillbay::UI {
namespace {

TEST(UpdateWindowOpsTest, IsWindowAndThePostedQuitRequest) {
  const UpdateWindowOps ops = PlatformUpdateWindowOps();
  const HWND window = CreateWindowExW(0, L"STATIC", L"tray", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  const auto handle = reinterpret_cast<UpdateWindow>(window);
  EXPECT_TRUE(ops.isWindow(handle));

  ops.post(handle, WM_APP + 4);
  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, window, WM_APP + 4, WM_APP + 4, PM_REMOVE));
  EXPECT_EQ(message.wParam, 0u);
  EXPECT_EQ(message.lParam, 0);
  EXPECT_FALSE(PeekMessageW(&message, window, 0, 0, PM_REMOVE)) << "one message";

  DestroyWindow(window);
  EXPECT_FALSE(ops.isWindow(handle));
}

}  // namespace
}  // namespace Quillbay::UI
