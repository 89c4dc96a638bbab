#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

namespace Quillbay::Testing {

class TempFolder {
 public:
  TempFolder() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (;;) {
      path = std::filesystem::temp_directory_path() /
             ("quillbay-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
      if (std::filesystem::create_directories(path)) break;
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path / name; }

 private:
  std::filesystem::path path;
};

}  // namespace Quillbay::Testing
