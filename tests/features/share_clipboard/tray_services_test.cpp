// The tray's holder of clipboard sharing: what it answers for file transfer before, while and
// after the services run, and that a second Start keeps the first callbacks.
#include "features/share_clipboard/tray_services.h"

#include <gtest/gtest.h>

#include "components/clipboard/memory_clipboard.h"
#include "network/base/text_encoding.h"
#include "tests/components/support/peer_network_rig.h"

namespace Quillbay::Features {
namespace {

using Components::ConnectionState;
using Components::Testing::PeerRecorder;

TEST(TrayServices, FileTransferAnswersFollowTheServiceAndASecondStartDropsItsCallbacks) {
  Network::Testing::UseTestTlsIdentity();
  Quillbay::Testing::TempFolder folder;
  ShareClipboardOptions options;
  options.clipboard = std::make_shared<Components::MemoryClipboard>();
  options.storagePath = Utf8ToWide((folder / "connections.conf").string());
  options.discoveryEnabled = false;
  options.network.localDeviceId = [] { return Components::Testing::DeviceId('c'); };
  const std::wstring notStarted = Utf8ToWide("檔案傳輸：未啟動");
  auto first = std::make_shared<PeerRecorder>();
  auto second = std::make_shared<PeerRecorder>();
  {
    TrayServices services(options);
    EXPECT_EQ(services.TransferSummary(), notStarted);
    EXPECT_EQ(services.TransferSummary().size(), 8u);
    EXPECT_FALSE(services.PendingConflict().has_value());
    EXPECT_TRUE(services.Transfers().empty());
    // The transfer window's Cancel and conflict answer reach no service yet, and do no harm.
    services.CancelTransfer("0123456789abcdef0123456789abcdef");
    services.ResolveConflict("0123456789abcdef0123456789abcdef", {});

    int window = 0;
    ASSERT_TRUE(services.Start(&window, nullptr, first->StateCallback(first), nullptr, nullptr));
    EXPECT_EQ(services.TransferSummary(), L"File transfer: disconnected");
    EXPECT_FALSE(services.PendingConflict().has_value());
    EXPECT_TRUE(services.Transfers().empty());
    EXPECT_TRUE(services.Start(&window, nullptr, second->StateCallback(second), nullptr, nullptr));
    ASSERT_TRUE(Quillbay::Testing::WaitUntil([&] { return !first->States().empty(); }));

    services.Stop();
    EXPECT_EQ(services.TransferSummary(), notStarted);
    services.CancelTransfer("0123456789abcdef0123456789abcdef");
    services.ResolveConflict("0123456789abcdef0123456789abcdef", {});
    EXPECT_TRUE(services.Devices().empty());
  }  // The holder stops once more: nothing is left to report.
  const std::vector<PeerRecorder::StateReport> states = first->States();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].state, ConnectionState::kDiscovering);
  EXPECT_EQ(states[1].state, ConnectionState::kStopped);
  EXPECT_EQ(states[1].text, L"Stopped");
  EXPECT_TRUE(second->States().empty());
}

}  // namespace
}  // namespace Quillbay::Features
