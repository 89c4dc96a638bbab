// A manager as the product builds it, with the platform's own Shell change monitor and clipboard:
// the peer's offer puts the marker on the clipboard, the marker is pasted into a folder and the
// paste reported as Explorer reports it (NotifyShellChange: SHChangeNotify on Windows), and the
// manager asks the peer for the files.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "components/clipboard/system_clipboard.h"
#include "components/stores/wide_path.h"
#include "features/clipboard_file_list/clipboard_file_list.h"
#include "features/file_transfer/file_transfer_manager.h"
#include "features/paste_marker/paste_marker_manager.h"
#include "features/shell_change_monitor/shell_change_monitor.h"
#include "tests/features/support/explorer_copy.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Components::Files {
namespace {

namespace fs = std::filesystem;
using Quillbay::Testing::WaitUntil;

TEST(PasteFromShell, APasteReportedToTheShellBecomesARequestForTheFiles) {
  std::mutex mutex;
  std::vector<FileTransferPacket> sent;
  FileTransferManager manager([&](std::uint64_t, const FileTransferPacket& packet) {
    std::lock_guard lock(mutex);
    sent.push_back(packet);
    return true;
  });
  const auto requests = [&] {
    std::lock_guard lock(mutex);
    std::size_t count = 0;
    for (const FileTransferPacket& packet : sent)
      count += packet.type == FileTransferType::kRequest;
    return count;
  };
  manager.Begin(9, false, "::1", nullptr, DeviceKey{}, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return manager.StatusText() == L"File transfer: ready"; }))
      << "the Shell's notifications are registered and the marker is ready";

  FileTransferPacket offer;
  offer.type = FileTransferType::kOffer;
  offer.offerId.fill(5);
  offer.names = {"photo.png"};
  // The offer is taken only while the clipboard is as it was when the packet arrived; another
  // program may copy meanwhile, so it is sent again until its marker is on the clipboard.
  ASSERT_TRUE(WaitUntil([&] {
    manager.Receive(9, offer, DefaultSystemClipboard()->SequenceNumber());
    return WaitUntil(
        [&] { return manager.StatusText() == L"File transfer: paste into a destination folder"; },
        std::chrono::milliseconds(500));
  }));
  Result<std::optional<ClipboardFileList>> onClipboard = ReadClipboardFileList();
  ASSERT_TRUE(onClipboard.value && *onClipboard.value);
  ASSERT_EQ((*onClipboard.value)->paths.size(), 1u);
  const fs::path marker = PathFromWide((*onClipboard.value)->paths[0]);

  Quillbay::Testing::TempFolder destination;
  const fs::path copy = destination / fs::path(std::wstring(kPasteMarkerName));
  Quillbay::Testing::CopyAsExplorer(marker, copy);
  NotifyShellChange(copy, false);
  EXPECT_TRUE(WaitUntil([&] { return requests() == 1; })) << "the paste asks for the files";

  // Explorer also reports the folder: still the one paste.
  NotifyShellChange(destination.Path(), true);
  manager.Stop();
  EXPECT_EQ(requests(), 1u);
  EXPECT_FALSE(fs::exists(copy)) << "the copy goes with the session's end";
}

}  // namespace
}  // namespace Quillbay::Components::Files
