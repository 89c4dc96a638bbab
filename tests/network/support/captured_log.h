#pragma once
// Captures the log lines written while it lives, through the daily log file in a temporary
// folder (file logging is process-wide: one capture at a time).

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "network/log/log.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Network::Testing {

// How many times `part` stands in `text`, overlapping ones included.
inline std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class CapturedLog {
 public:
  CapturedLog() { EnableFileLogging(folder.Path()); }
  ~CapturedLog() { DisableFileLogging(); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // Ends the capture and returns every line written, in order.
  std::string Text() {
    DisableFileLogging();
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());  // One file a day, named by the date.
    std::string text;
    for (const auto& file : files) text += Quillbay::Testing::ReadWholeFile(file);
    return text;
  }

 private:
  Quillbay::Testing::TempFolder folder;
};

}  // namespace Quillbay::Network::Testing
