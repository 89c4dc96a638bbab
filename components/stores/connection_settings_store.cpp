#include "components/stores/connection_settings_store.h"

#include <algorithm>
#include <filesystem>

#include "components/stores/quoted_text.h"
#include "components/stores/stored_file.h"
#include "components/stores/wide_path.h"
#include "network/base/app_data_folder.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components {
namespace {

constexpr std::string_view kHeaderLine = "QuillbayConnections 1";
constexpr std::string_view kPausedLine = "paused=1";
constexpr std::string_view kRunningLine = "paused=0";

std::wstring DefaultPath() {
  const std::optional<std::filesystem::path> folder = ProgramDataFolder();
  return folder ? WideFromPath(*folder / "connections.conf") : std::wstring();
}

// White space after an entry's closing quote; a carriage return is not, so that a file with
// Windows line ends is refused like everywhere else in it.
bool IsTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::optional<std::wstring> ParseEntryLine(std::string_view line) {
  std::size_t at = 0;
  std::string value;
  if (line.empty() || line[0] != '"' || !ReadQuoted(line, at, value)) return std::nullopt;
  if (!std::all_of(line.begin() + static_cast<std::ptrdiff_t>(at), line.end(), IsTrailingSpace)) {
    return std::nullopt;
  }
  if (value.size() > kMaxConnectionEntryBytes) return std::nullopt;
  std::wstring entry = Utf8ToWide(value);
  if (!IsValidEntry(entry)) return std::nullopt;
  return entry;
}

}  // namespace

bool IsValidEntry(const std::wstring& entry) {
  const std::size_t units = Utf16Length(entry);
  if (units < 1 || units > kMaxConnectionEntryUnits) return false;
  if (entry.find_first_of(std::wstring_view(L"\r\n\0", 3)) != std::wstring::npos) return false;
  const std::string utf8 = WideToUtf8(entry);
  return !utf8.empty() && utf8.size() <= kMaxConnectionEntryBytes;
}

std::optional<std::string> SerializeConnectionSettings(const ConnectionSettings& settings) {
  if (settings.entries.size() > kMaxConnectionEntries) return std::nullopt;
  std::string text;
  text.append(kHeaderLine).append("\n");
  text.append(settings.paused ? kPausedLine : kRunningLine).append("\n");
  for (const std::wstring& entry : settings.entries) {
    if (!IsValidEntry(entry)) return std::nullopt;
    AppendQuoted(text, WideToUtf8(entry));
    text += '\n';
  }
  return text;
}

std::optional<ConnectionSettings> ParseConnectionSettings(std::string_view text) {
  // Lines end at a line feed; the last line needs none, and a final line feed ends the last
  // line rather than starting an empty one.
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 2 || lines[0] != kHeaderLine) return std::nullopt;
  if (lines[1] != kPausedLine && lines[1] != kRunningLine) return std::nullopt;

  ConnectionSettings settings;
  settings.paused = lines[1] == kPausedLine;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    // The limit is checked before the line is read: a 129th line fails even as a duplicate.
    if (settings.entries.size() == kMaxConnectionEntries) return std::nullopt;
    std::optional<std::wstring> entry = ParseEntryLine(lines[i]);
    if (!entry) return std::nullopt;
    if (std::find(settings.entries.begin(), settings.entries.end(), *entry) ==
        settings.entries.end()) {
      settings.entries.push_back(std::move(*entry));
    }
  }
  return settings;
}

ConnectionSettingsStore::ConnectionSettingsStore(std::wstring path)
    : path(path.empty() ? DefaultPath() : std::move(path)) {}

bool ConnectionSettingsStore::Load(ConnectionSettings& out) const {
  if (path.empty()) return false;
  StoredFileRead file = ReadStoredFile(PathFromWide(path), kMaxConnectionSettingsFileBytes);
  if (file.status == StoredFileRead::Status::kMissing) {
    out = ConnectionSettings{};
    return true;
  }
  if (file.status != StoredFileRead::Status::kRead) return false;
  std::optional<ConnectionSettings> settings = ParseConnectionSettings(file.contents);
  if (!settings) return false;
  out = std::move(*settings);
  return true;
}

bool ConnectionSettingsStore::Save(const ConnectionSettings& settings) const {
  if (path.empty()) return false;
  const std::optional<std::string> text = SerializeConnectionSettings(settings);
  return text && ReplaceStoredFile(PathFromWide(path), *text);
}

}  // namespace Quillbay::Components
