#include "ui/updates/update_config.h"

#include "network/base/text_encoding.h"

namespace Quillbay::UI {

std::string UpdateFeedUrl(const std::wstring& serviceHost) {
  return "https://" + WideToUtf8(serviceHost) + "/clipboard/update/win/winupdate.xml";
}

}  // namespace Quillbay::UI
