#include "components/stores/local_device_id.h"

#include <algorithm>
#include <array>

#include "components/stores/computer_name.h"
#include "components/stores/hex_text.h"
#include "network/base/secure_random.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components {
namespace {

constexpr std::size_t kIdRandomBytes = 16;
constexpr std::size_t kStoredIdDigits = 2 * kIdRandomBytes;
// RegGetValueW reads into 65 UTF-16 units: a longer stored value fails the read and is
// replaced like any other malformed one.
constexpr std::size_t kMaxStoredIdUnits = 64;

}  // namespace

bool IsStoredDeviceIdentifier(const std::wstring& stored) {
  return stored.size() == kStoredIdDigits &&
         std::all_of(stored.begin(), stored.end(), [](wchar_t c) {
           return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
         });
}

std::string LoadOrCreateLocalDeviceId(const UserRegistryKey& key, const RandomSource& random) {
  const std::optional<std::wstring> stored =
      key.ReadString(kDeviceIdentifierValue, kMaxStoredIdUnits);
  if (stored && IsStoredDeviceIdentifier(*stored))
    return kLocalDeviceIdPrefix + WideToUtf8(*stored);

  std::array<std::uint8_t, kIdRandomBytes> bytes{};
  if (!random(bytes.data(), bytes.size())) return {};
  const std::string digits = ToLowerHex(bytes.data(), bytes.size());
  if (!key.WriteString(kDeviceIdentifierValue, std::wstring(digits.begin(), digits.end()))) {
    return {};
  }
  return kLocalDeviceIdPrefix + digits;
}

std::string LoadOrCreateLocalDeviceId() {
  return LoadOrCreateLocalDeviceId(UserRegistryKey::ProgramKey(), FillSecureRandom);
}

std::wstring DeviceNameOrDefault(const std::optional<std::wstring>& computerName) {
  return computerName && !computerName->empty() ? *computerName : kDefaultDeviceName;
}

std::wstring LocalDeviceName() { return DeviceNameOrDefault(ReadComputerName()); }

}  // namespace Quillbay::Components
