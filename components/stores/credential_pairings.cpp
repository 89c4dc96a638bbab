#include "components/stores/credential_pairings.h"

#include <algorithm>

namespace Quillbay::Components {
namespace {

constexpr std::uint8_t kBlobVersion = 1;
constexpr std::size_t kBlobHeaderBytes = 1 + sizeof(DeviceKey);

}  // namespace

std::vector<std::uint8_t> BuildPairingBlob(const DeviceKey& key, const std::string& nameUtf8) {
  if (nameUtf8.empty() || nameUtf8.size() > kMaxPairingNameBytes) return {};
  std::vector<std::uint8_t> blob;
  blob.reserve(kBlobHeaderBytes + nameUtf8.size());
  blob.push_back(kBlobVersion);
  blob.insert(blob.end(), key.begin(), key.end());
  blob.insert(blob.end(), nameUtf8.begin(), nameUtf8.end());
  return blob;
}

PairingCheckResult CheckPairingBlob(const std::uint8_t* blob, std::size_t size,
                                    const DeviceKey& key) {
  // The name is not needed to decide, so a blob without one still counts.
  if (blob == nullptr || size < kBlobHeaderBytes || blob[0] != kBlobVersion) {
    return PairingCheckResult::kIdentityChanged;
  }
  return std::equal(key.begin(), key.end(), blob + 1) ? PairingCheckResult::kTrusted
                                                      : PairingCheckResult::kIdentityChanged;
}

}  // namespace Quillbay::Components
