#include "ui/transfer_window/transfer_window_texts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "features/file_transfer/transfer_texts.h"

namespace Quillbay::UI {
namespace {

constexpr std::uint32_t kFirstUnknownPhase = 11;

std::uint32_t PhaseValue(TransferPhase phase) { return static_cast<std::uint32_t>(phase); }

std::wstring Widen(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

}  // namespace

std::wstring RowHeading(const TransferStatus& row) {
  switch (row.phase) {
    case TransferPhase::kCompleted:
      return L"Transfer complete";
    case TransferPhase::kCancelled:
      return L"Transfer cancelled";
    case TransferPhase::kFailed:
      return L"Transfer incomplete";
    default:
      return row.cut ? L"Moving files" : L"Receiving files";
  }
}

std::wstring RowStatusLine(const TransferStatus& row) {
  if (!row.detail.empty()) return row.detail;
  if (PhaseValue(row.phase) >= kFirstUnknownPhase) return {};
  return Features::PhaseWindowText(row);
}

std::wstring RowProgressText(const TransferStatus& row) {
  if (row.phase == TransferPhase::kWaitingForSource) return L"Waiting for source\u2026";
  if (!row.totalKnown) return L"Calculating size\u2026";
  return SizeText(row.transferredBytes) + L" / " + SizeText(row.totalBytes);
}

std::uint32_t RowProgressPercent(const TransferStatus& row) {
  if (row.phase == TransferPhase::kCompleted) return 100;
  if (!row.totalKnown || row.totalBytes == 0) return 0;
  // 128 bits: 100 times a byte count can pass 2^64.
  const unsigned __int128 moved = std::min(row.transferredBytes, row.totalBytes);
  const auto percent = static_cast<std::uint32_t>(moved * 100 / row.totalBytes);
  return std::min<std::uint32_t>(99, percent);
}

std::wstring SizeText(std::uint64_t bytes) {
  char text[48] = {};
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return Widen(text);
  }
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return Widen(text);
}

std::wstring RowPeerText(const TransferStatus& row, const std::wstring& windowPeerName) {
  if (!row.peerName.empty()) return L"From " + row.peerName;
  if (!windowPeerName.empty()) return L"From " + windowPeerName;
  return L"From Other computer";
}

std::wstring ItemCountText(std::uint32_t count) {
  return std::to_wstring(count) + (count == 1 ? L" item" : L" items");
}

std::wstring RowPeerLine(const TransferStatus& row, const std::wstring& windowPeerName) {
  return RowPeerText(row, windowPeerName) + L"  \u00B7 " + ItemCountText(row.itemCount);
}

std::wstring RowTitle(const TransferStatus& row) {
  return row.title.empty() ? RowHeading(row) : row.title;
}

std::wstring RowButtonLabel(TransferPhase phase) { return Features::PhaseButtonText(phase); }

bool RowButtonEnabled(TransferPhase phase) {
  return phase < TransferPhase::kCancelling || PhaseValue(phase) >= kFirstUnknownPhase;
}

bool RowIsActive(TransferPhase phase) { return phase < TransferPhase::kCancelling; }

std::wstring RowWindowTitle(const TransferStatus& row) {
  return RowHeading(row) + L" \u00B7 " + row.title + L" \u00B7 " + RowStatusLine(row);
}

std::wstring ConflictFileName(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring ConflictFolder(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos || slash == 0) return L"Destination folder";
  std::wstring folder = path.substr(0, slash);
  // "C:" alone names the drive's current folder, not its root.
  if (folder.back() == L':') folder += path[slash];
  return folder;
}

std::wstring ConflictHint(bool replaceAllowed) {
  return replaceAllowed ? L"Choose what to do with the incoming item."
                        : L"A file cannot replace a folder, or a folder cannot replace a file.";
}

}  // namespace Quillbay::UI
