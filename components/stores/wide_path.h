#pragma once
// File paths as wide text, the form the stores take them in. On Windows a path is wide text
// already. On the host build a path is bytes, kept as UTF-8; std::filesystem's own wide
// conversion goes through the C locale there and throws on anything beyond ASCII, so the
// conversion is done here with the strict UTF-8 functions instead.

#include <filesystem>
#include <string>

namespace Quillbay::Components {

// Empty when the text cannot name a path (an unpaired surrogate on the host build).
std::filesystem::path PathFromWide(const std::wstring& wide);
// Empty when the path has no wide form (bytes that are not UTF-8 on the host build).
std::wstring WideFromPath(const std::filesystem::path& path);

}  // namespace Quillbay::Components
