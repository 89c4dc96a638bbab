#pragma once
// What a source keeps after the destination confirmed, and the FRES that tells the outcome:
// pure steps of CompleteSource that both builds test.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

// One manifest entry as the plan sees it.
struct ManifestItem {
  std::string_view relativePath;  // "/" between parts.
  bool directory = false;
};

// Checks the destination's skipped list against the manifest and gives, per entry (element
// n - 1 for entry n), whether the source keeps it: a skipped entry, and every folder above a
// skipped entry, since a folder that still holds something cannot go. Fails with
// 11 "invalid skipped entry ID" unless the numbers rise strictly within 1..manifest size, and
// with 11 "incomplete skipped subtree" when a skipped folder holds an entry that is not
// skipped too.
Result<std::vector<bool>> PlanSourceRetention(const std::vector<ManifestItem>& manifest,
                                              const std::vector<std::uint32_t>& skipped);

// A Cut's validation or deletion gives up after this long without a step done (a part of a
// file read, a file validated, an entry deleted): the limit is on a stall, not on the work, so
// that a Cut of any size completes on a slow disk.
inline constexpr std::chrono::seconds kCutStallLimit{30};

// Whether the scan's hold of a source file forbids every other writer for as long as it is
// open, so that a file held since it was hashed for sending still holds what was sent and
// need not be read again before a Cut deletes it. Windows: yes, the scan opens each source
// shared for reading only (nobody can open it to write, and a file already open for writing
// cannot be opened so). Host build: no, a descriptor forbids nothing (POSIX has no share
// modes, and its advisory locks bind no writer), so every file is read again.
bool SourceHoldForbidsWriting();

// How a Cut's deletion went.
struct CutOutcome {
  std::optional<std::uint16_t> failureCode;  // The first failure's code, when one happened.
  bool deletedAny = false;
  std::uint32_t filesDeleted = 0;
  std::string failureMessage;  // The first failure's message, for the source's log.
};

// The FRES for `packet`'s ids: "Copy completed" (status 0) after a Copy; after a Cut,
// "Cut completed" (status 1) or, with a failure, "Cut incomplete; received data retained,
// undeleted source retained" with the failure's code and status 3 when something was deleted,
// else 2. A non-empty skipped list adds "; skipped entries=N" (Copy) or "; skipped entries
// retained=N" (Cut). The count of files deleted goes into resultCount.
FileTransferPacket BuildSourceResult(FileTransferPacket packet, bool isCut, const CutOutcome& cut,
                                     std::size_t skippedCount);

}  // namespace Quillbay::Components::Files
