#include "ui/tray/tray_icon_look.h"

#include <gtest/gtest.h>

#include "network/base/text_encoding.h"
#include "ui/tray/field_text.h"

namespace Quillbay::UI {
namespace {

TEST(TrayIconLookTest, EveryStateHasItsIconAndTooltip) {
  struct Case {
    std::uint32_t state;
    int icon;
    const wchar_t* tooltip;
  };
  const Case cases[] = {
      {0, 200, L"Quillbay Clipboard - 正在尋找裝置"},
      {1, 200, L"Quillbay Clipboard - 正在尋找裝置"},
      {2, 200, L"Quillbay Clipboard - 正在連線"},
      {3, 201, L"Quillbay Clipboard - 已連線"},
      {4, 200, L"Quillbay Clipboard - 正在中斷連線"},
      {5, 200, L"Quillbay Clipboard - 發生錯誤"},
      {6, 200, L"Quillbay Clipboard - 正在尋找裝置"},
      {0xFFFFFFFF, 200, L"Quillbay Clipboard - 正在尋找裝置"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const TrayIconLook look = TrayIconLookFor(c.state);
    EXPECT_EQ(look.iconResource, c.icon);
    EXPECT_EQ(look.tooltip, c.tooltip);
    EXPECT_LE(Utf16Length(look.tooltip), kTooltipMaxUnits);
  }
}

}  // namespace
}  // namespace Quillbay::UI
