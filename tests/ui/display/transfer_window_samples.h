#pragma once
// Rows and questions that the windowed tests of the file-transfer window and its probe program
// show: received transfers at a given share of 40 MiB, and a name clash.

#include <cstdint>
#include <string>

#include "components/files/transfer/file_conflict.h"
#include "features/file_transfer/transfer_status.h"

namespace Quillbay::Testing {

inline constexpr std::uint64_t kSampleTotalBytes = 40ull * 1024 * 1024;

// A received transfer `percent` % through its 40 MiB, three items from "Laptop".
inline Features::TransferStatus ReceivingRow(
    const std::string& id, std::uint32_t percent,
    Features::TransferPhase phase = Features::TransferPhase::kTransferring) {
  Features::TransferStatus row;
  row.transferId = id;
  row.title = L"Holiday photos";
  row.peerName = L"Laptop";
  row.itemCount = 3;
  row.totalKnown = true;
  row.totalBytes = kSampleTotalBytes;
  row.transferredBytes = kSampleTotalBytes * percent / 100;
  row.phase = phase;
  return row;
}

inline Components::Files::FileConflictRequest NameClash(const std::string& requestId,
                                                        bool replaceAllowed = true) {
  Components::Files::FileConflictRequest request;
  request.requestId = requestId;
  request.transferId = "a";
  request.path = L"C:\\Users\\me\\Desktop\\Holiday photos\\beach.jpg";
  request.replaceAllowed = replaceAllowed;
  return request;
}

}  // namespace Quillbay::Testing
