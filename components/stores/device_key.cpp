#include "components/stores/device_key.h"

#include <algorithm>
#include <cstring>

#include "components/stores/hex_text.h"
#include "network/base/byte_order.h"
#include "network/base/sha256.h"

namespace Quillbay::Components {
namespace {

constexpr char kCodeLabel[] = "Quillbay Clipboard Pairing v1";  // Hashed without its NUL.
constexpr std::size_t kCodeLabelBytes = sizeof kCodeLabel - 1;
constexpr std::size_t kFingerprintDigits = 16;
constexpr std::uint64_t kCodeModulus = 1000000;

}  // namespace

std::string KeyToHex(const DeviceKey& key) { return ToLowerHex(key.data(), key.size()); }

bool HexToKey(const std::string& text, DeviceKey& out) {
  return ParseHex(text, out.data(), out.size());
}

std::string KeyFingerprint(const DeviceKey& key) {
  return KeyToHex(key).substr(0, kFingerprintDigits);
}

std::wstring VerificationCode(const DeviceKey& keyA, const DeviceKey& keyB) {
  // Both sides hash the keys in the same order, so each shows the same code.
  const bool aFirst =
      std::lexicographical_compare(keyA.begin(), keyA.end(), keyB.begin(), keyB.end()) ||
      keyA == keyB;
  const DeviceKey& smaller = aFirst ? keyA : keyB;
  const DeviceKey& larger = aFirst ? keyB : keyA;

  std::uint8_t message[kCodeLabelBytes + 2 * sizeof(DeviceKey)];
  std::memcpy(message, kCodeLabel, kCodeLabelBytes);
  std::memcpy(message + kCodeLabelBytes, smaller.data(), smaller.size());
  std::memcpy(message + kCodeLabelBytes + smaller.size(), larger.data(), larger.size());

  Sha256Digest digest{};
  if (!ComputeSha256(message, sizeof message, digest)) return {};
  std::uint64_t n = Network::ReadBigEndian64(digest.data()) % kCodeModulus;
  // "ddd ddd" with leading zeros: 4207 shows as "004 207".
  std::wstring code = L"000 000";
  for (std::size_t i = code.size(); i-- > 0;) {
    if (code[i] == L' ') continue;
    code[i] = static_cast<wchar_t>(L'0' + n % 10);
    n /= 10;
  }
  return code;
}

}  // namespace Quillbay::Components
