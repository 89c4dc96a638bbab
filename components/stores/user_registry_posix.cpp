// Host build: the registry stand-in, one value file for every key.
#include <algorithm>
#include <cstdint>
#include <optional>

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

// A string value kept as text: a well-formed UTF-16 text with one terminator at its end. None
// for anything else, which is kept in the typed form.
std::optional<std::string> PlainText(const RegistryValue& value) {
  if (value.type != kRegistryString || value.data.size() % 2 != 0) return std::nullopt;
  const std::u16string units = RegistryUnits(value);
  if (units.empty() || units.back() != 0) return std::nullopt;
  std::wstring text;
  for (std::size_t i = 0; i + 1 < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit == 0) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 2 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      text.push_back(
          static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00)));
    } else {
      text.push_back(static_cast<wchar_t>(unit));  // A lone surrogate fails the conversion below.
    }
  }
  std::string utf8 = WideToUtf8(text);
  if (utf8.empty() && !text.empty()) return std::nullopt;
  return utf8;
}

constexpr char kTypedMark = '\xFF';
constexpr char kHexDigits[] = "0123456789abcdef";

std::string TypedForm(const RegistryValue& value) {
  std::string text(1, kTypedMark);
  text += std::to_string(value.type) + ":";
  for (const std::uint8_t byte : value.data) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<RegistryValue> ParseTypedForm(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2 || (text.size() - colon - 1) % 2 != 0) {
    return std::nullopt;
  }
  RegistryValue value;
  for (std::size_t i = 1; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9' || value.type > 0xFFFFFFFu) return std::nullopt;
    value.type = value.type * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  for (std::size_t i = colon + 1; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    value.data.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return value;
}

}  // namespace

std::uint32_t UserRegistryKey::ReadValue(const std::wstring& name, std::size_t maxBytes,
                                         RegistryValue& out) const {
  const std::filesystem::path file = ValueFile(hostFolder);
  if (file.empty()) return kRegistryIoFailed;
  const StoredFileRead read = ReadStoredFile(file, kMaxValueFileBytes);
  if (read.status == StoredFileRead::Status::kMissing) return kRegistryNotFound;
  if (read.status != StoredFileRead::Status::kRead) return kRegistryIoFailed;
  const std::string keyPath = WideToUtf8(path), valueName = WideToUtf8(name);
  for (const std::vector<std::string>& fields :
       ReadFieldRecords(read.contents, kFieldsPerRecord).records) {
    if (fields[0] != keyPath || fields[1] != valueName) continue;
    RegistryValue value;
    if (fields[2].starts_with(kTypedMark)) {
      std::optional<RegistryValue> typed = ParseTypedForm(fields[2]);
      if (!typed) return kRegistryIoFailed;
      value = std::move(*typed);
    } else {
      const std::wstring text = Utf8ToWide(fields[2]);
      if (text.empty() && !fields[2].empty()) return kRegistryIoFailed;
      value = MakeRegistryString(text);
    }
    // As RegGetValueW does, a string read back always ends with a terminator.
    const std::u16string units = RegistryUnits(value);
    if (value.type == kRegistryString && (units.empty() || units.back() != 0)) {
      value.data.resize(units.size() * 2);
      value.data.insert(value.data.end(), {0, 0});
    }
    if (value.data.size() > maxBytes) return kRegistryMoreData;
    out = std::move(value);
    return 0;
  }
  return kRegistryNotFound;
}

RegistryWrite UserRegistryKey::WriteValue(const std::wstring& name, const RegistryValue& value,
                                          bool) const {
  const std::string keyPath = WideToUtf8(path), valueName = WideToUtf8(name);
  if (keyPath.empty() || hostFolder.empty()) {
    return {RegistryWrite::Step::kOpen, kRegistryIoFailed};
  }
  const std::optional<std::string> text = PlainText(value);
  const std::vector<std::string> record{keyPath, valueName, text ? *text : TypedForm(value)};
  // The replace is flushed to the device before it is renamed into place: a flush adds nothing.
  if (!Rewrite(
          ValueFile(hostFolder),
          [&](const std::vector<std::string>& r) { return r[0] == keyPath && r[1] == valueName; },
          &record)) {
    return {RegistryWrite::Step::kWrite, kRegistryIoFailed};
  }
  return {};
}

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
