#include "components/stores/pairings_file.h"

#include <algorithm>
#include <filesystem>

#include "components/stores/quoted_text.h"
#include "components/stores/stored_file.h"
#include "components/stores/wide_path.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components {
namespace {

constexpr std::size_t kFieldsPerRecord = 3;
// Far above any real file (a record takes at most a few kilobytes), low enough that a stray
// huge file at the path is refused rather than read into memory.
constexpr std::uintmax_t kMaxPairingsFileBytes = 0x1000000;

// A key token is written bare, as the format has it; one that would not read back as the same
// single token (a damaged key read from quotes) is quoted so that the fields after it keep
// their places.
void AppendKeyField(std::string& text, const std::string& value) {
  if (value.empty() || value[0] == '"' || std::any_of(value.begin(), value.end(), IsFieldSpace)) {
    AppendQuoted(text, value);
  } else {
    text += value;
  }
}

}  // namespace

PairingsText ParsePairings(std::string_view text) {
  FieldRecords read = ReadFieldRecords(text, kFieldsPerRecord);
  PairingsText pairings;
  pairings.records.reserve(read.records.size());
  for (std::vector<std::string>& fields : read.records) {
    pairings.records.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2])});
  }
  pairings.unreadTail = std::string(read.unreadTail);
  return pairings;
}

std::string SerializePairings(const PairingsText& pairings) {
  std::string text;
  for (const PairingRecord& record : pairings.records) {
    AppendQuoted(text, record.id);
    text += ' ';
    AppendQuoted(text, record.name);
    text += ' ';
    AppendKeyField(text, record.keyText);
    text += '\n';
  }
  text += pairings.unreadTail;
  return text;
}

PairingCheckResult PairingsFile::Check(const std::string& deviceId, const DeviceKey& key) const {
  if (path.empty()) return PairingCheckResult::kUnknown;
  const StoredFileRead file = ReadStoredFile(PathFromWide(path), kMaxPairingsFileBytes);
  if (file.status != StoredFileRead::Status::kRead) return PairingCheckResult::kUnknown;
  for (const PairingRecord& record : ParsePairings(file.contents).records) {
    DeviceKey stored{};
    if (record.id != deviceId || !HexToKey(record.keyText, stored)) continue;
    return stored == key ? PairingCheckResult::kTrusted : PairingCheckResult::kIdentityChanged;
  }
  return PairingCheckResult::kUnknown;
}

bool PairingsFile::Save(const std::string& deviceId, const std::wstring& displayName,
                        const DeviceKey& key) {
  if (path.empty()) return false;
  const StoredFileRead file = ReadStoredFile(PathFromWide(path), kMaxPairingsFileBytes);
  if (file.status != StoredFileRead::Status::kRead &&
      file.status != StoredFileRead::Status::kMissing) {
    return false;
  }
  PairingsText pairings = ParsePairings(file.contents);
  std::erase_if(pairings.records, [&](const PairingRecord& r) { return r.id == deviceId; });
  // The new record goes before any unreadable tail, where readers still reach it.
  pairings.records.push_back({deviceId, WideToUtf8(displayName), KeyToHex(key)});
  return ReplaceStoredFile(PathFromWide(path), SerializePairings(pairings));
}

}  // namespace Quillbay::Components
