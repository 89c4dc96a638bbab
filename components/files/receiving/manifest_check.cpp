#include "components/files/receiving/manifest_check.h"

#include <limits>

#include "components/files/protocol/relative_path.h"
#include "components/files/system/name_key.h"

namespace Quillbay::Components::Files {

Result<void> ManifestCheck::AddOfferedNames(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    Result<std::wstring> key = NormalizedNameKey(name);
    if (key.error) return std::move(*key.error);
    if (!offeredKeys.insert(std::move(*key.value)).second) {
      return Error(ErrorCode::kInvalidName, "duplicate top-level name");
    }
  }
  return {};
}

Result<void> ManifestCheck::AddEntry(const FileTransferPacket& packet,
                                     std::uint32_t expectedEntry) {
  if (packet.entry != expectedEntry) {
    return Error(ErrorCode::kProtocolViolation, "manifest sequence mismatch");
  }
  const std::string& path = packet.text;
  // The name would pass the wire's rules and then fail the commit half-way, with entries
  // already in place.
  if (!ComponentsFitFileSystem(path)) {
    return Error(ErrorCode::kInvalidName, "path component exceeds 255 UTF-16 units");
  }
  Result<std::wstring> key = NormalizedNameKey(path);
  if (key.error) return std::move(*key.error);
  const std::size_t firstSlash = path.find('/');
  Result<std::wstring> topKey = NormalizedNameKey(path.substr(0, firstSlash));
  if (topKey.error) return std::move(*topKey.error);
  if (!offeredKeys.contains(*topKey.value) || !manifestKeys.insert(*key.value).second) {
    return Error(ErrorCode::kInvalidName, "manifest name outside offer or collision");
  }
  const std::size_t lastSlash = path.rfind('/');
  std::wstring parentKey;
  if (lastSlash != std::string::npos) {
    Result<std::wstring> parent = NormalizedNameKey(path.substr(0, lastSlash));
    if (parent.error) return std::move(*parent.error);
    if (!linkChains.HasFolder(*parent.value)) {
      return Error(ErrorCode::kInvalidName, "missing manifest parent");
    }
    parentKey = std::move(*parent.value);
  }
  if (packet.kind == EntryKind::kLink && !ResolveLinkTarget(path, packet.linkTarget)) {
    return Error(ErrorCode::kInvalidName, "unsafe symbolic link target");
  }
  if (packet.kind == EntryKind::kDirectory || packet.kind == EntryKind::kLink) {
    Result<std::wstring> nameKey = lastSlash == std::string::npos
                                       ? std::move(topKey)
                                       : NormalizedNameKey(path.substr(lastSlash + 1));
    if (nameKey.error) return std::move(*nameKey.error);
    if (packet.kind == EntryKind::kDirectory) {
      linkChains.AddFolder(std::move(*key.value), parentKey, std::move(*nameKey.value));
    } else {
      linkChains.AddLink(parentKey, std::move(*nameKey.value), packet.linkTarget);
    }
  }
  if (packet.size > std::numeric_limits<std::uint64_t>::max() - totalBytes) {
    return Error(ErrorCode::kLimitExceeded, "manifest overflow");
  }
  totalBytes += packet.size;
  return {};
}

Result<void> ManifestCheck::Finish(std::uint64_t announcedTotal) const {
  for (const std::wstring& offered : offeredKeys) {
    if (!manifestKeys.contains(offered)) {
      return Error(ErrorCode::kProtocolViolation, "missing offered item");
    }
  }
  if (totalBytes != announcedTotal) {
    return Error(ErrorCode::kProtocolViolation, "manifest total mismatch");
  }
  return linkChains.Check();
}

}  // namespace Quillbay::Components::Files
