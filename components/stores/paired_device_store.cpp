#include "components/stores/paired_device_store.h"

#include <filesystem>

#include "components/stores/credential_pairings.h"
#include "components/stores/pairings_file.h"
#include "components/stores/peer_device_id.h"
#include "components/stores/wide_path.h"
#include "network/base/app_data_folder.h"

namespace Quillbay::Components {
namespace {

std::wstring DefaultPairingsPath() {
  const std::optional<std::filesystem::path> folder = ProgramDataFolder();
  return folder ? WideFromPath(*folder / "connections.conf.pairings") : std::wstring();
}

}  // namespace

PairedDeviceStore::PairedDeviceStore(std::wstring storagePath) {
  if (storagePath.empty()) {
    backEnd = MakeCredentialPairings(kPairedDeviceTargetPrefix);
    if (backEnd) return;
    pairingsPath = DefaultPairingsPath();
  } else {
    pairingsPath = std::move(storagePath) + L".pairings";
  }
  backEnd = std::make_unique<PairingsFile>(pairingsPath);
}

PairedDeviceStore::PairedDeviceStore(std::unique_ptr<PairingBackEnd> backEnd)
    : backEnd(std::move(backEnd)) {}

PairingCheckResult PairedDeviceStore::Check(const std::string& deviceId,
                                            const DeviceKey& key) const {
  if (!IsAcceptablePeerDeviceId(deviceId)) return PairingCheckResult::kUnknown;
  return backEnd->Check(deviceId, key);
}

bool PairedDeviceStore::Save(const std::string& deviceId, const std::wstring& displayName,
                             const DeviceKey& key) {
  if (!IsAcceptablePeerDeviceId(deviceId) || displayName.empty()) return false;
  return backEnd->Save(deviceId, displayName, key);
}

}  // namespace Quillbay::Components
