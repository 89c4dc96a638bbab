#include "components/files/links/reparse_data.h"

namespace Quillbay::Components::Files {
namespace {

std::uint32_t ReadLittleEndian(std::span<const std::uint8_t> data, std::size_t at,
                               std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes; i > 0; --i) value = (value << 8) | data[at + i - 1];
  return value;
}

}  // namespace

Result<std::u16string> ParseSymbolicLinkReparseData(std::span<const std::uint8_t> data) {
  if (data.size() < kSymbolicLinkHeaderBytes) {
    return Error(ErrorCode::kInvalidName, "invalid symbolic link data");
  }
  const std::uint32_t tag = ReadLittleEndian(data, 0, 4);
  const std::size_t offset = ReadLittleEndian(data, 8, 2);
  const std::size_t length = ReadLittleEndian(data, 10, 2);
  const std::uint32_t flags = ReadLittleEndian(data, 16, 4);
  const std::size_t buffer = data.size() - kSymbolicLinkHeaderBytes;
  if (tag != kSymbolicLinkReparseTag || (flags & kSymbolicLinkRelativeFlag) == 0 ||
      offset % 2 != 0 || length % 2 != 0 || offset > buffer || length > buffer - offset) {
    return Error(ErrorCode::kInvalidName, "only relative symbolic links are supported");
  }
  if (length == 0) return Error(ErrorCode::kInvalidName, "empty symbolic link target");
  std::u16string target(length / 2, u'\0');
  const std::size_t start = kSymbolicLinkHeaderBytes + offset;
  for (std::size_t i = 0; i < target.size(); ++i) {
    target[i] = static_cast<char16_t>(ReadLittleEndian(data, start + 2 * i, 2));
  }
  return target;
}

}  // namespace Quillbay::Components::Files
