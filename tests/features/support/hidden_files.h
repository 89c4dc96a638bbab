#pragma once
// The hidden attribute of a test's files, set as another program (Explorer's copy, which keeps
// its source's attributes) would: the file attribute on Windows, the extended attribute
// "user.DOSATTRIB" that Wine uses on the host build.

#include <filesystem>

namespace Quillbay::Testing {

void SetHiddenForTesting(const std::filesystem::path& path, bool hidden);
bool IsHiddenForTesting(const std::filesystem::path& path);

}  // namespace Quillbay::Testing
