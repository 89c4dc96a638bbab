#pragma once
// Small tools for the file-system tests of both builds: files with known content, paths as the
// primitives take them, and the checks the tests repeat.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "components/files/protocol/file_transfer_result.h"
#include "components/files/system/path_text.h"

namespace Quillbay::Components::Files {

inline void WriteTestFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

inline std::wstring Wide(const std::filesystem::path& path) { return PathToWide(path); }

// Lowercase hexadecimal, as sha256sum prints a digest.
inline std::string DigestHex(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// The error of a result that must have failed, or a test failure.
template <typename T>
std::optional<Error> FailureOf(const Result<T>& result) {
  if (!result.error) ADD_FAILURE() << "succeeded where a failure was expected";
  return result.error;
}

// Expects `result` to fail with `code` and `message`.
template <typename T>
void ExpectError(const Result<T>& result, std::uint16_t code, const std::string& message) {
  const std::optional<Error> error = FailureOf(result);
  if (!error) return;
  EXPECT_EQ(error->code, code) << error->message;
  EXPECT_EQ(error->message, message);
}

// Expects `result` to hold a value; false (after a test failure naming the error) otherwise.
template <typename T>
bool Succeeded(const Result<T>& result) {
  if constexpr (std::is_void_v<T>) {
    if (result.error) ADD_FAILURE() << result.error->message;
    return !result.error;
  } else {
    if (!result.value) ADD_FAILURE() << (result.error ? result.error->message : "no value");
    return result.value.has_value();
  }
}

}  // namespace Quillbay::Components::Files
