#include "components/files/system/file_information.h"

namespace Quillbay::Components::Files {

Result<std::uint64_t> QueryFileSize(const UniqueHandle& handle) {
  Result<FileInformation> information = QueryFileInformation(handle);
  if (information.error) return std::move(*information.error);
  return information.value->size;
}

Result<std::string> FileIdentityKey(const UniqueHandle& handle) {
  Result<FileInformation> information = QueryFileInformation(handle);
  if (information.error) return std::move(*information.error);
  return FileIdentityKeyText(information.value->volume, information.value->fileIndex);
}

std::string FileIdentityKeyText(std::uint64_t volume, std::uint64_t fileIndex) {
  return std::to_string(volume) + ":" + std::to_string(fileIndex >> 32) + ":" +
         std::to_string(fileIndex & 0xFFFFFFFF);
}

}  // namespace Quillbay::Components::Files
