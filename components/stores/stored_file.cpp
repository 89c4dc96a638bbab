#include "components/stores/stored_file.h"

#include <fstream>
#include <system_error>

namespace Quillbay::Components {

StoredFileRead ReadStoredFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
  StoredFileRead result;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    result.status = StoredFileRead::Status::kMissing;
    return result;
  }
  if (error || !std::filesystem::is_regular_file(status)) return result;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return result;
  if (size > maxBytes) {
    result.status = StoredFileRead::Status::kTooLarge;
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return result;
  // Read to the end rather than trusting the size: the file may change underneath, and a
  // file that grew past the limit meanwhile is refused as well.
  std::string contents;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    contents.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (contents.size() > maxBytes) {
      result.status = StoredFileRead::Status::kTooLarge;
      return result;
    }
  }
  if (in.bad()) return result;
  result.status = StoredFileRead::Status::kRead;
  result.contents = std::move(contents);
  return result;
}

bool ReplaceStoredFile(const std::filesystem::path& path, std::string_view contents) {
  if (path.empty()) return false;
  std::error_code error;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return false;
  }
  std::filesystem::path temporary = path;
  temporary += TemporaryFileSuffix();
  return WriteAndRename(temporary, path, contents);
}

}  // namespace Quillbay::Components
