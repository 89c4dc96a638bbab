#include "components/stores/user_registry.h"

#include "network/base/app_data_folder.h"

namespace Quillbay::Components {
namespace {

template <typename Number>
RegistryValue LittleEndian(std::uint32_t type, Number number) {
  RegistryValue value{type, {}};
  for (std::size_t i = 0; i < sizeof number; ++i) {
    value.data.push_back(static_cast<std::uint8_t>((number >> (8 * i)) & 0xFF));
  }
  return value;
}

void AppendUnit(RegistryValue& value, std::uint32_t unit) {
  value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
}

}  // namespace

RegistryValue MakeRegistryString(const std::wstring& text) {
  RegistryValue value{kRegistryString, {}};
  for (const wchar_t c : text) {
    const auto point = static_cast<std::uint32_t>(c);
    if (point > 0xFFFF) {  // Only where wchar_t holds whole code points (the host build).
      AppendUnit(value, 0xD800 + ((point - 0x10000) >> 10));
      AppendUnit(value, 0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      AppendUnit(value, point);
    }
  }
  AppendUnit(value, 0);
  return value;
}

RegistryValue MakeRegistryDword(std::uint32_t number) {
  return LittleEndian(kRegistryDword, number);
}

RegistryValue MakeRegistryQword(std::uint64_t number) {
  return LittleEndian(kRegistryQword, number);
}

std::u16string RegistryUnits(const RegistryValue& value) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8)));
  }
  return units;
}

UserRegistryKey UserRegistryKey::ProgramKey() {
  return UserRegistryKey(kProgramRegistryPath,
                         ProgramDataFolder().value_or(std::filesystem::path()));
}

UserRegistryKey::UserRegistryKey(std::wstring path, std::filesystem::path hostFolder)
    : path(std::move(path)), hostFolder(std::move(hostFolder)) {}

}  // namespace Quillbay::Components
