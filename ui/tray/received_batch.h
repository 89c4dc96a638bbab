#pragma once
// What one timer tick does with the received-content events it collected: how many updates
// the usage report counts, how many successful receives the feedback prompt counts, and the
// one balloon shown for the whole batch.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quillbay::UI {

// Events of the received-content queue, oldest first.
inline constexpr std::uint32_t kReceivedText = 0;   // Text, rich text or HTML written.
inline constexpr std::uint32_t kReceivedImage = 1;  // An image written.
inline constexpr std::uint32_t kReceivedFiles = 2;  // Files offered, ready to paste.

struct ReceivedBatch {
  std::uint32_t usageUpdates = 0;           // Every event counts for the daily usage report.
  std::uint32_t promptReceives = 0;         // Text and image count towards the feedback prompt.
  std::optional<std::wstring> balloonText;  // None when notifications are off or nothing came.
};

// The balloon is worded by the last event and names `lastPeerName` ("another device" when it
// is empty). An unknown event value still counts as an update; when it is the last one no
// balloon is shown, since there is nothing true to say about it.
ReceivedBatch SummarizeReceivedBatch(const std::vector<std::uint32_t>& kinds,
                                     const std::wstring& lastPeerName, bool showNotifications);

}  // namespace Quillbay::UI
