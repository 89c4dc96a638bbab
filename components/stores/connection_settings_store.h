#pragma once
// The list of devices to reconnect to automatically, with its paused flag, kept across runs
// in one UTF-8 file, "connections.conf":
//   QuillbayConnections 1
//   paused=0|1
//   "<entry>"            one a line, '"' and '\' escaped by a backslash
// Lines end with a line feed alone. A file with anything else in it is refused whole. The
// store keeps nothing in memory; the session layer holds the record and saves it after each
// change. Not thread-safe: one caller at a time.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quillbay::Components {

struct ConnectionSettings {
  std::vector<std::wstring> entries;  // Device names, at most kMaxConnectionEntries, no duplicates.
  bool paused = false;

  bool operator==(const ConnectionSettings&) const = default;
};

inline constexpr std::size_t kMaxConnectionEntries = 128;
inline constexpr std::size_t kMaxConnectionEntryUnits = 4096;  // UTF-16 code units.
inline constexpr std::size_t kMaxConnectionEntryBytes = 4096;  // UTF-8 bytes.
inline constexpr std::size_t kMaxConnectionSettingsFileBytes = 0x200000;

// The entry rule: 1 to 4096 UTF-16 units, no carriage return, line feed or NUL, and a strict
// UTF-8 form of at most 4096 bytes. Exactly the entries for which this holds can be saved, so
// a caller checks it before it adds a name that came from a peer to the list: one entry that
// breaks it would make every later save fail.
bool IsValidEntry(const std::wstring& entry);

// The file's text, or none when the settings break a rule (too many entries, an invalid one).
std::optional<std::string> SerializeConnectionSettings(const ConnectionSettings& settings);
// The settings a file's text holds, or none when any line breaks the format. A repeated entry
// is kept once.
std::optional<ConnectionSettings> ParseConnectionSettings(std::string_view text);

class ConnectionSettingsStore {
 public:
  // An empty path means "connections.conf" in the program's folder of the local
  // application-data folder; when that folder cannot be found the path stays empty and every
  // load and save fails.
  explicit ConnectionSettingsStore(std::wstring path);

  // A missing file loads as an empty, unpaused list. False, with `out` untouched, on any
  // failure.
  bool Load(ConnectionSettings& out) const;
  // Replaces the file atomically; false leaves the previous file in place.
  bool Save(const ConnectionSettings& settings) const;

  const std::wstring& Path() const { return path; }

 private:
  std::wstring path;
};

}  // namespace Quillbay::Components
