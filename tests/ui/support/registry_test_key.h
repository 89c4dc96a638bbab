#pragma once
// A registry key of one test alone (the host build's value file in a temporary folder; the
// real registry under HKEY_CURRENT_USER on Windows), removed afterwards, with raw access for
// planting values of any type and reading back what was stored.

#include <cstdint>
#include <optional>
#include <string>

#include "components/stores/user_registry.h"
#include "tests/components/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Testing {

class RegistryTestKey {
 public:
  explicit RegistryTestKey(const std::wstring& name)
      : key(UniqueTestName(L"Software\\Quillbay\\Tests\\" + name + L"-"), folder.Path()) {}
  ~RegistryTestKey() { key.RemoveForTesting(); }
  RegistryTestKey(const RegistryTestKey&) = delete;
  RegistryTestKey& operator=(const RegistryTestKey&) = delete;

  const Components::UserRegistryKey& Key() const { return key; }

  void Plant(const std::wstring& name, const Components::RegistryValue& value) const {
    key.WriteValue(name, value);
  }
  // What a read of any type gives: the status and the value; equal before and after an
  // operation that must not write.
  struct RawRead {
    std::uint32_t status = 0;
    Components::RegistryValue value;
    bool operator==(const RawRead& other) const {
      return status == other.status && value.type == other.value.type &&
             value.data == other.value.data;
    }
  };
  RawRead Raw(const std::wstring& name) const {
    RawRead read;
    read.status = key.ReadValue(name, 4096, read.value);
    return read;
  }
  // The stored value; none when it cannot be read.
  std::optional<Components::RegistryValue> Stored(const std::wstring& name) const {
    Components::RegistryValue value;
    if (key.ReadValue(name, 4096, value) != 0) return std::nullopt;
    return value;
  }
  std::optional<std::uint64_t> StoredQword(const std::wstring& name) const {
    const std::optional<Components::RegistryValue> value = Stored(name);
    if (!value || value->type != Components::kRegistryQword || value->data.size() != 8) {
      return std::nullopt;
    }
    std::uint64_t number = 0;
    for (std::size_t i = 8; i-- > 0;) number = (number << 8) | value->data[i];
    return number;
  }

 private:
  TempFolder folder;
  Components::UserRegistryKey key;
};

}  // namespace Quillbay::Testing
