#pragma once
// The ".pairings" file back end: one record a line, three fields separated by a space,
//   "<device id>" "<display name>" <64 lowercase hex digits of the key>
// with '"' and '\' inside the quotes escaped by a backslash; no header. Readers take the
// fields as white-space-separated tokens. Each save rewrites the whole file through an atomic
// replace, so a crash or a failed write never loses the other devices' records.

#include <string>
#include <string_view>
#include <vector>

#include "components/stores/paired_device_store.h"

namespace Quillbay::Components {

struct PairingRecord {
  std::string id;       // As received, UTF-8.
  std::string name;     // UTF-8; empty when the name could not be converted.
  std::string keyText;  // As read: a record whose key does not convert is still kept.

  bool operator==(const PairingRecord&) const = default;
};

struct PairingsText {
  std::vector<PairingRecord> records;
  // From the first record that cannot be read (a broken quoted string, a missing field) to the
  // end. Readers stop there; a rewrite keeps it after the records it can read.
  std::string unreadTail;
};

PairingsText ParsePairings(std::string_view text);
std::string SerializePairings(const PairingsText& pairings);

class PairingsFile : public PairingBackEnd {
 public:
  explicit PairingsFile(std::wstring path) : path(std::move(path)) {}

  // Records of the id whose key does not convert are passed over; a missing or unreadable
  // file gives kUnknown.
  PairingCheckResult Check(const std::string& deviceId, const DeviceKey& key) const override;
  // Moves the device's record to the end with the new name and key, keeping every other
  // record as it was read; false when the existing file cannot be read (rewriting it then
  // would lose its records) or the replace fails.
  bool Save(const std::string& deviceId, const std::wstring& displayName,
            const DeviceKey& key) override;

 private:
  std::wstring path;
};

}  // namespace Quillbay::Components
