#pragma once
// Values under a key of the current user's registry. On Windows the key is
// HKEY_CURRENT_USER\<path>. The host build has no registry: it keeps the values of every key
// in one small file, "registry.values" in a folder of its own (records of three quoted fields:
// key path, value name, value), replaced atomically on each write. A string is kept as its
// UTF-8 text; a value of another type, or a string that is not plain text with one terminator,
// as the byte 0xFF (never in UTF-8), the type in decimal, ":" and the data in hexadecimal.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Quillbay::Components {

inline constexpr wchar_t kProgramRegistryPath[] = L"Software\\Quillbay\\Quillbay Clipboard";

// The registry's type numbers, the same in both builds.
inline constexpr std::uint32_t kRegistryString = 1;  // REG_SZ
inline constexpr std::uint32_t kRegistryDword = 4;   // REG_DWORD, little-endian
inline constexpr std::uint32_t kRegistryQword = 11;  // REG_QWORD, little-endian

// Win32 error numbers of the typed reads and writes, the same in both builds.
inline constexpr std::uint32_t kRegistryNotFound = 2;      // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t kRegistryPathNotFound = 3;  // ERROR_PATH_NOT_FOUND
inline constexpr std::uint32_t kRegistryMoreData = 234;    // ERROR_MORE_DATA
inline constexpr std::uint32_t kRegistryIoFailed = 1016;   // ERROR_REGISTRY_IO_FAILED

struct RegistryValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;  // As stored: a string is UTF-16LE with its terminator.
};

// Which step of a typed write failed, with its Win32 error number.
struct RegistryWrite {
  enum class Step { kDone, kOpen, kWrite, kFlush };
  Step step = Step::kDone;
  std::uint32_t error = 0;

  bool Succeeded() const { return step == Step::kDone; }
};

// A REG_SZ value of `text` with its terminator; a REG_DWORD; a REG_QWORD.
RegistryValue MakeRegistryString(const std::wstring& text);
RegistryValue MakeRegistryDword(std::uint32_t number);
RegistryValue MakeRegistryQword(std::uint64_t number);

// The data's little-endian 16-bit units (a string value as stored, terminator included); an odd
// last byte is left out.
std::u16string RegistryUnits(const RegistryValue& value);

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

  // Reads the value with its type, at most `maxBytes` of data. 0 on success; kRegistryNotFound
  // (or kRegistryPathNotFound) when the key or the value is missing; kRegistryMoreData when the
  // value is larger; another Win32 error number for any other failure.
  std::uint32_t ReadValue(const std::wstring& name, std::size_t maxBytes, RegistryValue& out) const;
  // Creates the key when needed and writes the value with its type; with `flush`, also waits
  // until the key is on disk (RegFlushKey).
  RegistryWrite WriteValue(const std::wstring& name, const RegistryValue& value,
                           bool flush = false) const;

  // Deletes the key with its values and subkeys; tests use keys of their own and remove them.
  bool RemoveForTesting() const;

 private:
  std::wstring path;
  std::filesystem::path hostFolder;
};

}  // namespace Quillbay::Components
