#include "ui/tray/tray_icon_look.h"

#include "resources/resource_ids.h"

namespace Quillbay::UI {

TrayIconLook TrayIconLookFor(std::uint32_t state) {
  switch (state) {
    case kStateConnected:
      return {QUILLBAY_ICON_CONNECTED, L"Quillbay Clipboard - 已連線"};
    case kStateConnecting:
      return {QUILLBAY_ICON_IDLE, L"Quillbay Clipboard - 正在連線"};
    case kStateDisconnecting:
      return {QUILLBAY_ICON_IDLE, L"Quillbay Clipboard - 正在中斷連線"};
    case kStateFailed:
      return {QUILLBAY_ICON_IDLE, L"Quillbay Clipboard - 發生錯誤"};
    default:
      return {QUILLBAY_ICON_IDLE, L"Quillbay Clipboard - 正在尋找裝置"};
  }
}

}  // namespace Quillbay::UI
