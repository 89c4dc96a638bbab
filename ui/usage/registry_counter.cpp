#include "ui/usage/registry_counter.h"

#include <limits>

namespace Quillbay::UI {

std::optional<std::uint64_t> ReadRegistryCounter(const Components::UserRegistryKey& key,
                                                 const std::wstring& name) {
  Components::RegistryValue value;
  const std::uint32_t status = key.ReadValue(name, sizeof(std::uint64_t), value);
  if (status == Components::kRegistryNotFound || status == Components::kRegistryPathNotFound) {
    return 0;
  }
  if (status != 0) return std::nullopt;
  const bool dword = value.type == Components::kRegistryDword && value.data.size() == 4;
  const bool qword = value.type == Components::kRegistryQword && value.data.size() == 8;
  if (!dword && !qword) return std::nullopt;
  std::uint64_t count = 0;
  for (std::size_t i = value.data.size(); i-- > 0;) count = (count << 8) | value.data[i];
  return count;
}

std::uint64_t SaturatingIncrement(std::uint64_t count) {
  return count == std::numeric_limits<std::uint64_t>::max() ? count : count + 1;
}

}  // namespace Quillbay::UI
