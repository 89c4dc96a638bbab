// Win32: the item goes by its path (GetFileAttributesW, the cloud placeholder check, the
// inspection and protected open, or the link's own handle); the handles of the folder and of
// every level above it keep that path leading to the folder held.
#include "components/files/cloud/cloud_files.h"
#include "components/files/handles/file_access.h"
#include "components/files/handles/file_attributes.h"
#include "components/files/links/symbolic_link.h"
#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/sending/source_folder.h"
#include "components/files/system/path_text.h"
#include "components/files/system/source_preparation.h"

namespace Quillbay::Components::Files {

Result<SourceItem> SourceFolder::OpenItem(const std::filesystem::path& name, bool forCut,
                                          const std::atomic<bool>& cancel,
                                          std::chrono::steady_clock::time_point deadline) {
  const std::wstring itemPath = PathToWide(path / name);
  Result<std::uint32_t> attributes = QueryPathAttributes(itemPath, "source attributes");
  if (attributes.error) return std::move(*attributes.error);
  SourceItem item;
  item.attributes = *attributes.value;
  if (afterAttributesForTesting) afterAttributesForTesting(path / name);
  bool link = false;
  if ((item.attributes & FileAttribute::kReparsePoint) != 0) {
    // A cloud placeholder is a reparse point too, but stands for an ordinary file or folder.
    Result<UniqueHandle> inspected = OpenSourceForInspection(itemPath, "inspect cloud source");
    if (inspected.error) return std::move(*inspected.error);
    Result<bool> placeholder = CloudFiles::QueryAttributes(*inspected.value);
    if (placeholder.error) return std::move(*placeholder.error);
    link = !*placeholder.value;
  }
  if (!link) {
    const bool directory = (item.attributes & FileAttribute::kDirectory) != 0;
    Result<UniqueHandle> opened =
        PrepareSourceForReading(itemPath, forCut, directory, cancel, deadline);
    if (opened.error) return std::move(*opened.error);
    item.handle = std::move(*opened.value);
    item.kind = directory ? EntryKind::kDirectory : EntryKind::kFile;
  } else {
    Result<ReparseTarget> target = ReadSymbolicLink(
        itemPath, FileAccess::kReadAttributes | (forCut ? FileAccess::kDelete : 0));
    if (target.error) return std::move(*target.error);
    item.handle = std::move(target.value->link);
    item.kind = EntryKind::kLink;
    item.linkTarget = std::move(target.value->target);
  }
  Result<FileInformation> information = QueryFileInformation(item.handle);
  if (information.error) return std::move(*information.error);
  item.information = *information.value;
  return item;
}

}  // namespace Quillbay::Components::Files
