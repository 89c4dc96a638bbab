// Host build: the registry stand-in, one value file for every key.
#include <algorithm>

#include "components/stores/quoted_text.h"
#include "components/stores/stored_file.h"
#include "components/stores/user_registry.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components {
namespace {

constexpr std::size_t kFieldsPerRecord = 3;  // Key path, value name, value.
constexpr std::uintmax_t kMaxValueFileBytes = 0x100000;

std::filesystem::path ValueFile(const std::filesystem::path& folder) {
  return folder.empty() ? std::filesystem::path() : folder / "registry.values";
}

std::string Serialize(const std::vector<std::vector<std::string>>& records,
                      std::string_view unreadTail) {
  std::string text;
  for (const std::vector<std::string>& fields : records) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) text += ' ';
      AppendQuoted(text, fields[i]);
    }
    text += '\n';
  }
  text += unreadTail;
  return text;
}

// Rewrites the file without the records `drop` picks, plus `added` when given. A file that
// cannot be read is left alone: rewriting it would lose the values of other keys.
template <typename Drop>
bool Rewrite(const std::filesystem::path& file, Drop drop, const std::vector<std::string>* added) {
  if (file.empty()) return false;
  const StoredFileRead read = ReadStoredFile(file, kMaxValueFileBytes);
  if (read.status != StoredFileRead::Status::kRead &&
      read.status != StoredFileRead::Status::kMissing) {
    return false;
  }
  FieldRecords records = ReadFieldRecords(read.contents, kFieldsPerRecord);
  std::erase_if(records.records, drop);
  if (added != nullptr) records.records.push_back(*added);
  return ReplaceStoredFile(file, Serialize(records.records, records.unreadTail));
}

}  // namespace

std::optional<std::wstring> UserRegistryKey::ReadString(const std::wstring& name,
                                                        std::size_t maxUnits) const {
  const std::filesystem::path file = ValueFile(hostFolder);
  if (file.empty()) return std::nullopt;
  const StoredFileRead read = ReadStoredFile(file, kMaxValueFileBytes);
  if (read.status != StoredFileRead::Status::kRead) return std::nullopt;
  const std::string keyPath = WideToUtf8(path), valueName = WideToUtf8(name);
  for (const std::vector<std::string>& fields :
       ReadFieldRecords(read.contents, kFieldsPerRecord).records) {
    if (fields[0] != keyPath || fields[1] != valueName) continue;
    // A registry string cannot hold text that is not Unicode; such a record reads as absent.
    std::wstring value = Utf8ToWide(fields[2]);
    if (value.empty() && !fields[2].empty()) return std::nullopt;
    // As on Windows, the text ends at its first NUL.
    value.resize(std::min(value.size(), value.find(L'\0')));
    if (Utf16Length(value) > maxUnits) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

bool UserRegistryKey::WriteString(const std::wstring& name, const std::wstring& value) const {
  const std::string keyPath = WideToUtf8(path), valueName = WideToUtf8(name);
  const std::string text = WideToUtf8(value);
  if (keyPath.empty() || (text.empty() && !value.empty())) return false;
  const std::vector<std::string> record{keyPath, valueName, text};
  return Rewrite(
      ValueFile(hostFolder),
      [&](const std::vector<std::string>& r) { return r[0] == keyPath && r[1] == valueName; },
      &record);
}

bool UserRegistryKey::RemoveForTesting() const {
  const std::string keyPath = WideToUtf8(path);
  const std::string below = keyPath + "\\";
  return Rewrite(
      ValueFile(hostFolder),
      [&](const std::vector<std::string>& r) { return r[0] == keyPath || r[0].starts_with(below); },
      nullptr);
}

}  // namespace Quillbay::Components
