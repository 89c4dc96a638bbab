#pragma once
// Files as Explorer's paste leaves them, for the paste-marker tests: a copy keeps its source's
// bytes, last-write time and hidden attribute. The attribute is the file attribute on Windows
// and, on the host build, the extended attribute "user.DOSATTRIB" where Wine keeps it. Times
// are FILETIME values (100 ns units since 1601) at full precision: std::filesystem of the
// windows build reads and sets them to the second only.

#include <cstdint>
#include <filesystem>

namespace Quillbay::Testing {

inline constexpr std::int64_t kFileTimeSecond = 10'000'000;

void SetHiddenForTesting(const std::filesystem::path& path, bool hidden);
bool IsHiddenForTesting(const std::filesystem::path& path);
std::int64_t LastWriteTimeForTesting(const std::filesystem::path& path);
void SetLastWriteTimeForTesting(const std::filesystem::path& path, std::int64_t fileTime);

// Copies `source` to the new file `target` as Explorer's paste does.
void CopyAsExplorer(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace Quillbay::Testing
