#pragma once
// Remembers every peer the user once accepted: its device id, display name and identity key.
// The pairing step asks whether a connecting peer is already trusted and saves a peer after a
// mutual pairing. Two back ends: the Windows Credential Manager (one generic credential a
// device) and a ".pairings" text file; the choice is fixed when the store is made. Nothing is
// cached: every call reads the back end anew. Not thread-safe: the session worker alone uses
// it, one call at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "components/stores/device_key.h"

namespace Quillbay::Components {

enum class PairingCheckResult : std::uint32_t {
  kUnknown = 0,          // No record for the id (or the id is unusable, or unreadable).
  kTrusted = 1,          // A record with the presented key.
  kIdentityChanged = 2,  // A record with another key, or a malformed record.
};

// One place where pairings are kept. The store checks the id and name before it calls here:
// the id is non-empty without control bytes, and for Save the display name is non-empty.
class PairingBackEnd {
 public:
  virtual ~PairingBackEnd() = default;
  virtual PairingCheckResult Check(const std::string& deviceId, const DeviceKey& key) const = 0;
  // Creates or replaces the device's record.
  virtual bool Save(const std::string& deviceId, const std::wstring& displayName,
                    const DeviceKey& key) = 0;
};

class PairedDeviceStore {
 public:
  // A non-empty storage path keeps the pairings in the file storagePath + ".pairings". An
  // empty one selects the Credential Manager; a build without one (the host build) uses the
  // file "connections.conf.pairings" in the program's application-data folder instead.
  explicit PairedDeviceStore(std::wstring storagePath);
  explicit PairedDeviceStore(std::unique_ptr<PairingBackEnd> backEnd);
  PairedDeviceStore(const PairedDeviceStore&) = delete;
  PairedDeviceStore& operator=(const PairedDeviceStore&) = delete;

  // kUnknown for an empty id or one with a byte below 0x20: such an id never has a record.
  PairingCheckResult Check(const std::string& deviceId, const DeviceKey& key) const;
  // False for an empty id or name, an id with a byte below 0x20, or a failing back end.
  bool Save(const std::string& deviceId, const std::wstring& displayName, const DeviceKey& key);

  // The pairings file; empty when the Credential Manager keeps the pairings.
  const std::wstring& PairingsPath() const { return pairingsPath; }

 private:
  std::wstring pairingsPath;
  std::unique_ptr<PairingBackEnd> backEnd;  // Never null.
};

}  // namespace Quillbay::Components
