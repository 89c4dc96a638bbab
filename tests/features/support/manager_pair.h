#pragma once
// Two file-transfer managers back to back in one process, as two paired computers run them:
// each has its own simulated clipboard and scratch marker folder, both run on one clock that
// the test moves, and their control packets travel through a link that encodes and decodes
// every packet as the session layer does (an unencodable packet is refused), records it, and
// lets a test alter, hold or drop it on the way. The file channel is the real one over the
// IPv6 loopback, under this process's TLS identity, and the engine works on real folders.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/files/protocol/file_transfer_packet.h"
#include "components/stores/wide_path.h"
#include "features/clipboard_file_list/clipboard_file_list.h"
#include "features/file_transfer/file_transfer_manager.h"
#include "features/file_transfer/file_transfer_manager_impl.h"
#include "features/paste_marker/paste_marker_manager.h"
#include "network/tls/tls_identity.h"
#include "tests/features/support/explorer_copy.h"
#include "tests/features/support/scripted_transfer_clock.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Components::Files::Testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A clipboard that holds a file list or something else, with Windows' sequence numbers.
class FakeClipboard {
 public:
  std::uint32_t Sequence() const {
    std::lock_guard lock(mutex);
    return sequence;
  }
  void SetFiles(const std::vector<fs::path>& paths, bool cut) {
    std::lock_guard lock(mutex);
    files.clear();
    for (const fs::path& path : paths) files.push_back(WideFromPath(path));
    this->cut = cut;
    ++sequence;
  }
  void SetText() { SetFiles({}, false); }
  std::vector<std::wstring> Files() const {
    std::lock_guard lock(mutex);
    return files;
  }
  Result<std::optional<ClipboardFileList>> Read() const {
    std::lock_guard lock(mutex);
    return std::optional<ClipboardFileList>(ClipboardFileList{sequence, cut, files});
  }
  bool WriteMarker(const std::wstring& path, std::uint32_t expected, std::uint32_t& newSequence) {
    std::lock_guard lock(mutex);
    if (sequence != expected) return false;
    files = {path};
    cut = false;
    newSequence = ++sequence;
    return true;
  }

 private:
  mutable std::mutex mutex;  // Guards everything below.
  std::uint32_t sequence = 100;
  bool cut = false;
  std::vector<std::wstring> files;
};

// One side: 0 is A, 1 is B.
struct Sent {
  int from;
  FileTransferPacket packet;
};

class ManagerPair {
 public:
  static constexpr std::uint64_t kSessions[2] = {11, 22};

  // What the link does with a packet from `from`: deliver it (possibly altered), or keep it
  // (the test may release it later). Runs on the sending thread, outside the link's lock.
  using Filter = std::function<bool(int from, FileTransferPacket& packet)>;

  ManagerPair() {
    Network::Testing::UseTestTlsIdentity();
    std::string error;
    EXPECT_TRUE(Network::EnsureTlsIdentity(error)) << error;
    key = Network::TlsIdentityKeySha256().value_or(DeviceKey{});
    for (int side = 0; side < 2; ++side) {
      markerFolders[side] = scratch / ("markers" + std::to_string(side));
      fs::create_directories(markerFolders[side]);
      managers[side] = std::make_unique<FileTransferManager>(Sender(side), Hooks(side));
    }
    // The clock stands still unless the test moves it, so an event loop would only go round
    // (and tick) when an event arrives: a no-op event every few milliseconds keeps both
    // loops going round as the steady clock would. Only one waits at a time: a loop that is
    // slow to start (its marker written and flushed on a loaded disk) would otherwise find
    // its queue overflowed by no-ops and drop the session's Begin.
    rounds = std::thread([this] {
      while (!stopRounds) {
        for (int side = 0; side < 2; ++side) {
          if (roundWaiting[side].exchange(true)) continue;
          managers[side]->ImplForTesting().Post([this, side] { roundWaiting[side] = false; });
        }
        std::this_thread::sleep_for(2ms);
      }
    });
  }
  ~ManagerPair() {
    stopRounds = true;
    rounds.join();
    for (auto& manager : managers) manager->Stop();
  }

  void Begin() {
    for (int side = 0; side < 2; ++side) {
      managers[side]->Begin(
          kSessions[side], side == 0, "::1", [this, side] { ++notified[side]; }, key, nullptr);
    }
    for (int side = 0; side < 2; ++side) {
      EXPECT_TRUE(Quillbay::Testing::WaitUntil(
          [&] { return managers[side]->StatusText() == L"File transfer: ready"; }));
    }
  }

  FileTransferManager& Manager(int side) { return *managers[side]; }
  FileTransferManager::Impl& Impl(int side) { return managers[side]->ImplForTesting(); }
  FakeClipboard& Clipboard(int side) { return clipboards[side]; }
  fs::path Folder(const std::string& name) {
    const fs::path folder = scratch / name;
    fs::create_directories(folder);
    return folder;
  }

  // Runs `body` on the side's event thread and waits for it.
  void OnEventThread(int side, const std::function<void(FileTransferManager::Impl&)>& body) {
    std::promise<void> ran;
    std::future<void> done = ran.get_future();
    Impl(side).Post([&] {
      body(Impl(side));
      ran.set_value();
    });
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  }

  void SetFilter(Filter given) {
    std::lock_guard lock(mutex);
    filter = std::move(given);
  }
  std::vector<Sent> SentPackets() {
    std::lock_guard lock(mutex);
    return sent;
  }
  // The packets of `type` that `from` sent.
  std::vector<FileTransferPacket> SentBy(int from, std::uint32_t type) {
    std::vector<FileTransferPacket> found;
    for (const Sent& s : SentPackets()) {
      if (s.from == from && s.packet.type == type) found.push_back(s.packet);
    }
    return found;
  }
  bool AwaitSent(int from, std::uint32_t type, std::size_t count = 1) {
    return Quillbay::Testing::WaitUntil([&] { return SentBy(from, type).size() >= count; });
  }
  // Hands `packet` to the other side as if `from` had sent it.
  void Deliver(int from, const FileTransferPacket& packet) {
    const int to = 1 - from;
    managers[to]->Receive(kSessions[to], packet, clipboards[to].Sequence());
  }
  // Delivers the packets the filter kept.
  void ReleaseHeld() {
    std::deque<Sent> release;
    {
      std::lock_guard lock(mutex);
      release.swap(held);
    }
    for (const Sent& s : release) Deliver(s.from, s.packet);
  }

  // `files` go on A's clipboard; B holds A's offer with its marker on B's clipboard.
  bool Offer(const std::vector<fs::path>& files, bool cut) {
    const std::size_t offers = SentBy(0, FileTransferType::kOffer).size();
    const std::uint32_t before = clipboards[1].Sequence();
    clipboards[0].SetFiles(files, cut);
    managers[0]->HandleClipboardUpdate();
    if (!AwaitSent(0, FileTransferType::kOffer, offers + 1)) return false;
    // The marker of an earlier offer may still be on B's clipboard: wait for this one's write.
    return Quillbay::Testing::WaitUntil([&] {
      const std::vector<std::wstring> onB = clipboards[1].Files();
      return clipboards[1].Sequence() != before && onB.size() == 1 &&
             onB[0] == WideFromPath(markerFolders[1] / kPasteMarkerName);
    });
  }
  // The user pastes B's marker into `folder`: the copy is recognised and queued for B's
  // destination side, as paste detection does.
  void Paste(const fs::path& folder) {
    const fs::path copy = folder / kPasteMarkerName;
    Quillbay::Testing::CopyAsExplorer(markerFolders[1] / kPasteMarkerName, copy);
    OnEventThread(1, [&](FileTransferManager::Impl& impl) {
      Result<std::shared_ptr<PasteMarkerManager::Paste>> paste = impl.markers.Recognise(copy);
      ASSERT_TRUE(paste.value && *paste.value) << "the pasted copy is recognised";
      ASSERT_TRUE(impl.remote.remoteOffer) << "B holds an offer";
      impl.QueuePaste(impl.remote.remoteOffer->offer, *paste.value);
    });
  }
  // A row of `side` reaches a final phase.
  std::optional<Features::TransferStatus> FinalRow(int side, std::size_t index = 0) {
    std::optional<Features::TransferStatus> row;
    Quillbay::Testing::WaitUntil([&] {
      const std::vector<Features::TransferStatus> rows = managers[side]->Transfers();
      if (rows.size() <= index || !Features::IsFinalPhase(rows[index].phase)) return false;
      row = rows[index];
      return true;
    });
    return row;
  }

  std::shared_ptr<Components::Files::Testing::ScriptedTransferClock> clock =
      std::make_shared<Components::Files::Testing::ScriptedTransferClock>();
  std::atomic<int> notified[2] = {0, 0};

 private:
  ControlSender Sender(int side) {
    return [this, side](std::uint64_t session, const FileTransferPacket& packet) {
      EXPECT_EQ(session, kSessions[side]);
      const std::vector<std::uint8_t> payload = FileTransferPacket::Encode(packet);
      if (payload.empty()) return false;
      std::optional<FileTransferPacket> decoded =
          FileTransferPacket::Decode(packet.type, payload, nullptr);
      if (!decoded) return false;
      Filter current;
      {
        std::lock_guard lock(mutex);
        current = filter;
      }
      // Outside the lock: a filter may wait for a manager, whose threads send too.
      const bool deliver = !current || current(side, *decoded);
      {
        std::lock_guard lock(mutex);
        sent.push_back({side, *decoded});
        if (!deliver) held.push_back({side, *decoded});
      }
      if (deliver && managers[1 - side]) Deliver(side, *decoded);
      return true;
    };
  }
  TransferHooks Hooks(int side) {
    TransferHooks hooks;
    FakeClipboard* clipboard = &clipboards[side];
    hooks.clipboardSequence = [clipboard] { return clipboard->Sequence(); };
    hooks.readFileList = [clipboard] { return clipboard->Read(); };
    hooks.writeMarker = [clipboard](const std::wstring& path, std::uint32_t expected,
                                    std::uint32_t& newSequence) {
      return clipboard->WriteMarker(path, expected, newSequence);
    };
    hooks.folderOverride = WideFromPath(markerFolders[side]);
    hooks.clock = clock;
    return hooks;
  }

  Quillbay::Testing::TempFolder scratch;
  fs::path markerFolders[2];
  DeviceKey key{};
  FakeClipboard clipboards[2];
  std::mutex mutex;  // Guards sent, held and filter.
  std::vector<Sent> sent;
  std::deque<Sent> held;
  Filter filter;
  std::unique_ptr<FileTransferManager> managers[2];
  std::atomic<bool> stopRounds{false};
  std::atomic<bool> roundWaiting[2] = {false, false};  // A side's no-op is posted, not yet run.
  std::thread rounds;  // Posts the no-op events; started last, joined first.
};

}  // namespace Quillbay::Components::Files::Testing
