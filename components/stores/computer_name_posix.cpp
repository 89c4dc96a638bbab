// Host build: the host name (gethostname), read as UTF-8.
#include <limits.h>
#include <unistd.h>

#include "components/stores/computer_name.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components {

std::optional<std::wstring> ReadComputerName() {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
  std::wstring name = Utf8ToWide(buffer);
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace Quillbay::Components
