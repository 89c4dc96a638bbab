// Two share-clipboard services over loopback: each session that becomes ready gets its own
// file-transfer manager with its event thread, the manager ends with the session, the tray's
// status line names the peer, and stopping the services joins every manager thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/clipboard/memory_clipboard.h"
#include "features/clipboard_file_list/clipboard_file_list.h"
#include "features/file_transfer/file_transfer_manager.h"
#include "features/file_transfer/file_transfer_service.h"
#include "features/shell_change_monitor/shell_change_monitor.h"
#include "tests/components/support/another_program_copy.h"
#include "tests/features/support/on_event_thread.h"
#include "tests/features/support/service_rig.h"
#include "tests/network/support/captured_log.h"
#include "tests/support/occurrences.h"
#include "tests/support/process_entries_posix.h"
#include "tests/support/temp_folder.h"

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

// Files copied onto the process's in-memory clipboard by another program, as Explorer copies.
void CopyFilesAsAnotherProgram(const std::filesystem::path& file) {
  Quillbay::Testing::CopyAsAnotherProgram(Components::kClipboardFileList,
                                          Components::Files::BuildFileListBlock(file.wstring()));
}

// The managers of one service read a clipboard change once between them and share one Shell
// watch: with three sessions, a copy opens the clipboard once, not three times, and the
// process holds one Shell registration, not three.
TEST(FileTransferSessions, ManagersReadEachChangeOnceAndShareOneShellWatch) {
  const std::size_t registrationsBefore = Components::Files::ProcessShellRegistrations();
  auto owned = std::make_unique<FileTransferService>(nullptr, nullptr);
  FileTransferService& service = *owned;
  constexpr std::uint64_t kSessions[] = {1, 2, 3};
  for (const std::uint64_t session : kSessions) {
    service.StartSession(session, false, "::1", Components::DeviceKey{}, nullptr);
  }
  // No device list names the peers.
  const std::wstring ready =
      L": File transfer: ready | : File transfer: ready | : File transfer: ready";
  ASSERT_TRUE(WaitUntil([&] { return service.StatusText() == ready; }))
      << WideToUtf8(service.StatusText());
  EXPECT_EQ(Components::Files::ProcessShellRegistrations() - registrationsBefore, 1u);

  const Quillbay::Testing::TempFolder folder;
  const std::filesystem::path file = folder.Path() / "copied.txt";
  std::ofstream(file) << "x";
  const std::size_t opensBefore = Components::ProcessMemoryClipboard()->OpensForTesting();
  CopyFilesAsAnotherProgram(file);
  service.HandleClipboardUpdate();
  // Each manager took the list in and tried to offer it (no network: the send fails).
  const std::wstring failed = L": File transfer failed: file control queue unavailable";
  ASSERT_TRUE(WaitUntil([&] {
    return service.StatusText() == failed + L" | " + failed + L" | " + failed;
  })) << WideToUtf8(service.StatusText());
  EXPECT_EQ(Components::ProcessMemoryClipboard()->OpensForTesting() - opensBefore, 2u)
      << "the copy itself, and one read for the three managers";
  owned.reset();
  EXPECT_EQ(Components::Files::ProcessShellRegistrations(), registrationsBefore)
      << "the watch ends with the service";
}

// The session's manager starts its thread while the session is already up: a copy made in
// that moment is offered once the manager is ready, not taken for the clipboard it began with.
TEST(FileTransferSessions, ACopyMadeWhileTheManagerStartsIsOffered) {
  std::vector<Components::Files::FileTransferPacket> sent;
  std::mutex sentMutex;
  Components::Files::FileTransferManager manager(
      [&](std::uint64_t, const Components::Files::FileTransferPacket& packet) {
        std::lock_guard lock(sentMutex);
        sent.push_back(packet);
        return true;
      });
  const Quillbay::Testing::TempFolder folder;
  const std::filesystem::path file = folder.Path() / "early.txt";
  std::ofstream(file) << "x";
  // The session became ready; the event thread may not have run the Begin yet when the user
  // copies.
  Components::Files::Testing::RunOnEventThread(
      manager, [&](Components::Files::FileTransferManager::Impl&) {
        manager.Begin(7, false, "::1", nullptr, Components::DeviceKey{}, nullptr);
        CopyFilesAsAnotherProgram(file);
      });
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard lock(sentMutex);
    return std::any_of(sent.begin(), sent.end(), [](const auto& packet) {
      return packet.type == Components::Files::FileTransferType::kOffer &&
             packet.names == std::vector<std::string>{"early.txt"};
    });
  })) << "the copy is offered";
  manager.Stop();
}

}  // namespace
}  // namespace Quillbay::Features
