#pragma once
// Names of the daily log files: "QuillbayClipboard-YYYY-MM-DD.log", exactly 32 characters,
// with a real calendar date. Only such files are ever pruned or copied.

#include <string>
#include <string_view>

namespace Quillbay::Network {

inline constexpr std::string_view kLogFilePrefix = "QuillbayClipboard-";
inline constexpr std::string_view kLogFileSuffix = ".log";

// The file name of a day written "%Y-%m-%d".
std::string LogFileName(std::string_view day);

bool IsLogFileName(std::string_view name);

}  // namespace Quillbay::Network
