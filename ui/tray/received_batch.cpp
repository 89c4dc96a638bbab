#include "ui/tray/received_batch.h"

namespace Quillbay::UI {
namespace {

const wchar_t* BalloonLead(std::uint32_t kind) {
  switch (kind) {
    case kReceivedText:
      return L"Text was updated by ";
    case kReceivedImage:
      return L"Image was updated by ";
    case kReceivedFiles:
      return L"Files were updated by ";
    default:
      return nullptr;
  }
}

}  // namespace

ReceivedBatch SummarizeReceivedBatch(const std::vector<std::uint32_t>& kinds,
                                     const std::wstring& lastPeerName, bool showNotifications) {
  ReceivedBatch batch;
  for (const std::uint32_t kind : kinds) {
    ++batch.usageUpdates;
    if (kind == kReceivedText || kind == kReceivedImage) ++batch.promptReceives;
  }
  if (!showNotifications || kinds.empty()) return batch;
  const wchar_t* lead = BalloonLead(kinds.back());
  if (lead == nullptr) return batch;
  batch.balloonText = lead + (lastPeerName.empty() ? L"another device" : lastPeerName) + L".";
  return batch;
}

}  // namespace Quillbay::UI
