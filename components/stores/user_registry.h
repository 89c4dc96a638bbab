#pragma once
// String values under a key of the current user's registry. On Windows the key is
// HKEY_CURRENT_USER\<path>. The host build has no registry: it keeps the values of every key
// in one small file, "registry.values" in a folder of its own (records of three quoted fields:
// key path, value name, value), replaced atomically on each write.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace Quillbay::Components {

inline constexpr wchar_t kProgramRegistryPath[] = L"Software\\Quillbay\\Quillbay Clipboard";

class UserRegistryKey {
 public:
  // The program's key. On the host build its file is in the program's application-data
  // folder; without one, reads and writes fail.
  static UserRegistryKey ProgramKey();

  // `path` below HKEY_CURRENT_USER; `hostFolder` holds the value file on the host build and
  // is not used on Windows.
  UserRegistryKey(std::wstring path, std::filesystem::path hostFolder);

  // The REG_SZ value up to its terminator; none when the key or value is missing, the value
  // is of another type, or it is longer than `maxUnits` UTF-16 units.
  std::optional<std::wstring> ReadString(const std::wstring& name, std::size_t maxUnits) const;
  // Creates the key when needed and writes the value as REG_SZ.
  bool WriteString(const std::wstring& name, const std::wstring& value) const;

  // Deletes the key with its values and subkeys; tests use keys of their own and remove them.
  bool RemoveForTesting() const;

 private:
  std::wstring path;
  std::filesystem::path hostFolder;
};

}  // namespace Quillbay::Components
