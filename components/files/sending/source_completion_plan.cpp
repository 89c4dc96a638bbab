#include "components/files/sending/source_completion_plan.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace Quillbay::Components::Files {
namespace {

// Calls `visit` with every ancestor of `path`, nearest first: "a/b/c" gives "a/b", then "a".
template <typename Visit>
bool ForEachAncestor(std::string_view path, Visit visit) {
  for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    if (!visit(path.substr(0, slash))) return false;
  }
  return true;
}

}  // namespace

Result<std::vector<bool>> PlanSourceRetention(const std::vector<ManifestItem>& manifest,
                                              const std::vector<std::uint32_t>& skipped) {
  std::uint32_t previous = 0;
  for (const std::uint32_t entry : skipped) {
    if (entry < 1 || entry <= previous || entry > manifest.size()) {
      return Error(ErrorCode::kProtocolViolation, "invalid skipped entry ID");
    }
    previous = entry;
  }

  std::vector<bool> retained(manifest.size(), false);
  std::unordered_set<std::string_view> skippedFolders;
  std::unordered_set<std::string_view> holdersOfSkipped;
  for (const std::uint32_t entry : skipped) {
    const ManifestItem& item = manifest[entry - 1];
    retained[entry - 1] = true;
    if (item.directory) skippedFolders.insert(item.relativePath);
    ForEachAncestor(item.relativePath, [&](std::string_view ancestor) {
      holdersOfSkipped.insert(ancestor);
      return true;
    });
  }

  for (std::size_t index = 0; index < manifest.size(); ++index) {
    const std::string_view path = manifest[index].relativePath;
    if (holdersOfSkipped.count(path) != 0) retained[index] = true;
    // Only the skipped list itself says what was skipped; the folders added above may not
    // stand in for a listed entry.
    const bool listed =
        std::binary_search(skipped.begin(), skipped.end(), static_cast<std::uint32_t>(index + 1));
    const bool complete = ForEachAncestor(path, [&](std::string_view ancestor) {
      return skippedFolders.count(ancestor) == 0 || listed;
    });
    if (!complete) return Error(ErrorCode::kProtocolViolation, "incomplete skipped subtree");
  }
  return retained;
}

FileTransferPacket BuildSourceResult(FileTransferPacket packet, bool isCut, const CutOutcome& cut,
                                     std::size_t skippedCount) {
  packet.type = FileTransferType::kResult;
  packet.status = 0;
  packet.code = 0;
  packet.resultCount = 0;
  packet.text = "Copy completed";
  if (!isCut) {
    if (skippedCount != 0) packet.text += "; skipped entries=" + std::to_string(skippedCount);
    return packet;
  }
  if (cut.failureCode) {
    packet.status = cut.deletedAny ? 3 : 2;
    packet.code = *cut.failureCode;
    packet.text = "Cut incomplete; received data retained, undeleted source retained";
  } else {
    packet.status = 1;
    packet.text = "Cut completed";
  }
  if (skippedCount != 0)
    packet.text += "; skipped entries retained=" + std::to_string(skippedCount);
  packet.resultCount = cut.filesDeleted;
  return packet;
}

}  // namespace Quillbay::Components::Files
