#include <windows.h>

#include "ui/tray/tray_window_win.h"

#include <gtest/gtest.h>
#include <shellapi.h>

namespace Quillbay::UI {
namespace {

TEST(TrayWindowTest, MenuOpensOnSelectAndKeyboardOnly) {
  EXPECT_TRUE(TrayEventOpensMenu(MAKELPARAM(NIN_SELECT, 1)));
  EXPECT_TRUE(TrayEventOpensMenu(MAKELPARAM(NIN_KEYSELECT, 1)));
  EXPECT_FALSE(TrayEventOpensMenu(MAKELPARAM(WM_CONTEXTMENU, 1))) << "the right button";
  EXPECT_FALSE(TrayEventOpensMenu(MAKELPARAM(WM_RBUTTONUP, 1)));
  EXPECT_FALSE(TrayEventOpensMenu(MAKELPARAM(WM_MOUSEMOVE, 1)));
}

}  // namespace
}  // namespace Quillbay::UI
