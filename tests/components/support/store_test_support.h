#pragma once
// Small helpers shared by the store tests.

#include <cstdint>
#include <string>

#include "components/stores/device_key.h"
#include "components/stores/hex_text.h"
#include "network/base/secure_random.h"

namespace Quillbay::Testing {

// A key whose 32 bytes are all `fill`.
inline Components::DeviceKey FilledKey(std::uint8_t fill) {
  Components::DeviceKey key{};
  key.fill(fill);
  return key;
}

// `prefix` and 16 random hexadecimal digits: registry keys and credential targets of one test
// alone, since ctest runs tests in parallel processes that share the user's stores.
inline std::wstring UniqueTestName(const std::wstring& prefix) {
  std::uint8_t bytes[8] = {};
  if (!FillSecureRandom(bytes, sizeof bytes)) return {};
  const std::string hex = Components::ToLowerHex(bytes, sizeof bytes);
  return prefix + std::wstring(hex.begin(), hex.end());
}

}  // namespace Quillbay::Testing
