// Two share-clipboard services over loopback: each session that becomes ready gets its own
// file-transfer manager with its event thread, the manager ends with the session, the tray's
// status line names the peer, and stopping the services joins every manager thread.
#include <gtest/gtest.h>

#include <string>

#include "features/file_transfer/file_transfer_service.h"
#include "tests/features/support/service_rig.h"
#include "tests/network/support/captured_log.h"
#include "tests/support/occurrences.h"
#include "tests/support/process_entries_posix.h"

namespace Quillbay::Features {
namespace {

using Components::Testing::DeviceId;
using Quillbay::Testing::CountOccurrences;
using Quillbay::Testing::WaitUntil;
using Testing::ServiceRig;

// The threads of this process that run a file-transfer manager's events.
std::size_t ManagerThreads() { return Quillbay::Testing::ThreadsNamed("self", "qb-file-events"); }

TEST(FileTransferSessions, EachSessionsManagerBeginsAndEndsWithItAndStopJoinsItsThread) {
  Network::Testing::CapturedLog log;
  ServiceRig alpha(DeviceId('a'), L"Alpha");
  ServiceRig beta(DeviceId('b'), L"Beta");
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(beta.Start());
  const auto status = [](ServiceRig& rig) { return rig.Service().FileTransfers()->StatusText(); };
  EXPECT_EQ(status(alpha), L"File transfer: disconnected");
  EXPECT_EQ(ManagerThreads(), 0u);

  ASSERT_TRUE(alpha.ConnectTo(beta.AsDiscovered(DeviceId('b'), "Beta")));
  // The host build's managers hear this process's Shell notifications: file transfer is on.
  const std::wstring ready = L"File transfer: ready";
  EXPECT_TRUE(WaitUntil([&] { return status(alpha) == L"Beta: " + ready; }))
      << WideToUtf8(status(alpha));
  EXPECT_TRUE(WaitUntil([&] { return status(beta) == L"Alpha: " + ready; }))
      << WideToUtf8(status(beta));
  EXPECT_EQ(ManagerThreads(), 2u);

  // A manager's control sender reaches the peer's manager for the same session.
  std::uint64_t session = 0;
  for (const Components::PeerDevice& device : alpha.Service().Devices()) {
    if (device.connected) session = device.session;
  }
  Components::Files::FileTransferPacket capabilities;
  capabilities.type = Components::Files::FileTransferType::kCapabilities;
  capabilities.capabilities = Components::Files::kFileTransferCapabilities;
  capabilities.sessionId.fill(9);
  EXPECT_TRUE(alpha.Service().FileTransfers()->SendControlPacket(session, capabilities));
  EXPECT_FALSE(alpha.Service().FileTransfers()->SendControlPacket(
      session + 1,
      [] {
        Components::Files::FileTransferPacket data;
        data.type = Components::Files::FileTransferType::kData;
        return data;
      }()))
      << "file-channel packets never go on the session";

  alpha.Service().Disconnect(L"Beta");
  EXPECT_TRUE(WaitUntil([&] { return status(alpha) == L"File transfer: disconnected"; }));
  EXPECT_TRUE(WaitUntil([&] { return status(beta) == L"File transfer: disconnected"; }));
  EXPECT_EQ(ManagerThreads(), 2u) << "an ended session's manager stays until it is stopped";

  alpha.Service().Stop();
  beta.Service().Stop();
  EXPECT_EQ(ManagerThreads(), 0u);
  const std::string text = log.Text();
  EXPECT_EQ(CountOccurrences(text, "[FileTransfer][INFO] File transfer: ready\r\n"), 2u)
      << "one Begin a side\n"
      << text;
  EXPECT_EQ(CountOccurrences(text, "[FileTransfer][INFO] File transfer: disconnected\r\n"), 2u)
      << "one End a side";
  EXPECT_EQ(CountOccurrences(text, "file event thread ended generation=1\r\n"), 2u);
}

}  // namespace
}  // namespace Quillbay::Features
