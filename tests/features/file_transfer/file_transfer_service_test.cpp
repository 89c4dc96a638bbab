// The service's table of session managers, with managers that only record what reaches them:
// a manager per ready session, eviction of ended sessions' managers beyond eight, packets only
// for live sessions, the tray's calls reaching the managers, the status line and the rows with
// the peers' names, and nothing after Stop.
#include "features/file_transfer/file_transfer_service.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace Quillbay::Features {
namespace {

using Components::DeviceKey;
using Components::Files::ControlSender;
using Components::Files::FileTransferPacket;
using Components::Files::SessionTransfers;

// Drives the service through its callbacks and public calls, and checks the effects on fake
// managers that record calls and hand back canned status, rows and conflicts. The fixture gives
// the service a factory that also keeps each manager in `made`, in creation order, so a test can
// still read one after the service lets go of it. The peers' names come from `devices`, which the
// service reads through a lambda. A test usually readies sessions, changes the fakes' canned
// answers, then compares what the service reports or what the fakes recorded.
class FakeManager final : public SessionTransfers {
 public:
  explicit FakeManager(ControlSender sendControl) : sendControl(std::move(sendControl)) {}

  void Begin(std::uint64_t session, bool initiator, const std::string& peerHost,
             std::function<void()> notifier, const DeviceKey& peerIdentity,
             std::function<void()> touchActivity) override {
    begunSession = session;
    begunInitiator = initiator;
    begunHost = peerHost;
    begunKey = peerIdentity;
    hasNotifier = static_cast<bool>(notifier);
    touch = std::move(touchActivity);
    ++begins;
  }
  void End() override { ++ends; }
  // Keeps the packet's type but not its contents; the sequence number is what tells one delivery
  // from another in the tests.
  void Receive(std::uint64_t session, const FileTransferPacket& packet,
               std::uint32_t clipboardSequence) override {
    received.push_back({session, packet.type, clipboardSequence});
  }
  void HandleClipboardUpdate() override { ++clipboardUpdates; }
  void PublishCurrentClipboard() override { ++explicitSyncs; }
  void Cancel(const std::string& transferId) override { cancels.push_back(transferId); }
  std::optional<Components::Files::FileConflictRequest> PendingConflict() const override {
    return conflict;
  }
  void ResolveConflict(const std::string& requestId,
                       const Components::Files::FileConflictDecision& decision) override {
    resolved.push_back({requestId, decision.choice});
  }
  std::wstring StatusText() const override { return status; }
  std::vector<TransferStatus> Transfers() const override { return rows; }
  // Only counts, so a stopped fake still answers with its rows and status. A service report that
  // turns empty after a stop therefore comes from the service, not from the fake.
  void Stop() override { ++stops; }

  struct Received {
    std::uint64_t session;
    std::uint32_t type;
    std::uint32_t sequence;
  };
  // Handed over by the service at construction; a test calls it to send as a real manager would.
  ControlSender sendControl;
  std::uint64_t begunSession = 0;
  bool begunInitiator = false;
  std::string begunHost;
  DeviceKey begunKey{};
  bool hasNotifier = false;
  std::function<void()> touch;
  int begins = 0;
  int ends = 0;
  int stops = 0;
  int clipboardUpdates = 0;
  int explicitSyncs = 0;
  std::vector<Received> received;
  std::vector<std::string> cancels;
  std::vector<std::pair<std::string, std::uint32_t>> resolved;
  std::optional<Components::Files::FileConflictRequest> conflict;
  // A new fake reads as ready without any setup, so a live session shows up in the status line at
  // once.
  std::wstring status = L"File transfer: ready";
  std::vector<TransferStatus> rows;
};

class FileTransferServiceTest : public ::testing::Test {
 protected:
  // The network is null, so nothing can leave the process. The lambdas capture `this` and touch
  // `made`, `devices` and the notifier records, which must exist for as long as the service may
  // call them.
  FileTransferServiceTest()
      : service(nullptr, [this](std::uint64_t session) { return MakeNotifier(session); },
                {[this](ControlSender send) {
                   auto manager = std::make_shared<FakeManager>(std::move(send));
                   made.push_back(manager);
                   return manager;
                 },
                 [this] { return devices; }}) {}

  // Counting the requests shows whether the service asked for a notifier at all, as it should not
  // for a session that already has a slot.
  std::function<void()> MakeNotifier(std::uint64_t session) {
    ++notifiersMade;
    notifierSessions.push_back(session);
    return [] {};
  }
  // Host and key are derived from the session so that a mix-up would show: session 3 gives
  // "fe80::3" and a key whose first byte is 3. The key keeps only the low eight bits, so sessions
  // 256 apart would share one.
  void Ready(std::uint64_t session) {
    service.Callbacks().sessionReady(session, true, "fe80::" + std::to_string(session),
                                     DeviceKey{static_cast<std::uint8_t>(session)}, [] {});
  }
  void Gone(std::uint64_t session) { service.Callbacks().sessionGone(session); }
  // The manager the service made for `session` and kept, if any.
  std::shared_ptr<FakeManager> ManagerOf(std::uint64_t session) {
    // A manager dropped before its Begin keeps session 0 and so never matches a non-zero session;
    // of several matches the oldest wins.
    for (const auto& manager : made) {
      if (manager->begunSession == session) return manager;
    }
    return nullptr;
  }
  void Name(std::uint64_t session, const std::wstring& name) {
    Components::PeerNetwork::Device device;
    device.name = name;
    device.session = session;
    device.connected = true;
    devices.push_back(device);
  }

  std::vector<Components::PeerNetwork::Device> devices;
  std::vector<std::shared_ptr<FakeManager>> made;
  int notifiersMade = 0;
  std::vector<std::uint64_t> notifierSessions;  // The session of each notifier asked for.
  // Declared last so that it is built after the members its lambdas use and destroyed before them.
  FileTransferService service;
};

TEST_F(FileTransferServiceTest, AReadySessionBeginsItsOwnManager) {
  Name(3, L"Alpha");
  Ready(3);
  ASSERT_EQ(made.size(), 1u);
  const std::shared_ptr<FakeManager> manager = made[0];
  EXPECT_EQ(manager->begins, 1);
  EXPECT_EQ(manager->begunSession, 3u);
  EXPECT_TRUE(manager->begunInitiator);
  EXPECT_EQ(manager->begunHost, "fe80::3");
  EXPECT_EQ(manager->begunKey, DeviceKey{3});
  EXPECT_TRUE(manager->hasNotifier);
  EXPECT_EQ(notifierSessions, std::vector<std::uint64_t>{3}) << "the notifier knows its session";
  EXPECT_FALSE(manager->sendControl(3, FileTransferPacket())) << "no network: nothing is sent";
  EXPECT_EQ(service.StatusText(), L"Alpha: File transfer: ready");
}

TEST_F(FileTransferServiceTest, ANinthSessionEvictsTheLowestEndedOneOrJoinsEightLiveOnes) {
  // Sessions 10 to 80 land in `made[0]` to `made[7]`, so index i holds session (i + 1) * 10.
  for (std::uint64_t session = 1; session <= 8; ++session) Ready(session * 10);
  for (std::uint64_t session = 1; session <= 8; ++session) Gone(session * 10);
  Ready(90);
  EXPECT_EQ(made[0]->stops, 1) << "session 10, the lowest ended one, goes";
  for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(made[i]->stops, 0) << i;
  std::vector<std::uint64_t> listed;
  for (const auto& manager : made) {
    // Seven ended sessions, 20 to 80, plus the new 90 make the expected eight.
    if (manager->stops == 0) listed.push_back(manager->begunSession);
  }
  EXPECT_EQ(listed.size(), 8u);

  // Eight live ones: nobody is evicted, the new session is a ninth.
  FileTransferService live(nullptr, nullptr,
                           {[&](ControlSender send) {
                              auto manager = std::make_shared<FakeManager>(std::move(send));
                              made.push_back(manager);
                              return manager;
                            },
                            nullptr});
  // The second service's factory fills the same vector; clearing it first makes the count of nine
  // and the loop below concern that service alone.
  made.clear();
  for (std::uint64_t session = 1; session <= 9; ++session) {
    live.Callbacks().sessionReady(session, false, "h", DeviceKey{}, nullptr);
  }
  ASSERT_EQ(made.size(), 9u);
  for (const auto& manager : made) {
    EXPECT_EQ(manager->begins, 1);
    EXPECT_EQ(manager->stops, 0);
    // Distinct texts show both that each manager is asked and that the sessions come in ascending
    // order.
    manager->status = L"S" + std::to_wstring(manager->begunSession);
  }
  EXPECT_EQ(live.StatusText(), L": S1 | : S2 | : S3 | : S4 | : S5 | : S6 | : S7 | : S8 | : S9")
      << "every live session, none named without a device list";
}

TEST_F(FileTransferServiceTest, AReadySessionThatHasASlotKeepsItsManager) {
  Ready(4);
  Gone(4);
  Ready(4);
  // The factory runs before the service finds the slot taken, hence two managers made but a single
  // Begin and a single notifier.
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]->begins, 1);
  EXPECT_EQ(made[1]->begins, 0) << "the new manager is dropped without beginning";
  EXPECT_EQ(notifiersMade, 1);
  EXPECT_EQ(service.StatusText(), L"File transfer: disconnected") << "the slot stays ended";
}

TEST_F(FileTransferServiceTest, AnEndedSessionGetsNoPacketButStillTheUsersAnswers) {
  Ready(1);
  Ready(2);
  const std::shared_ptr<FakeManager> one = ManagerOf(1);
  const std::shared_ptr<FakeManager> two = ManagerOf(2);
  FileTransferPacket packet;
  packet.type = Components::Files::FileTransferType::kOffer;
  service.Callbacks().controlPacket(1, packet, 77);
  Gone(1);
  EXPECT_EQ(one->ends, 1);
  // Sequences 78 and 79 must not appear anywhere: one goes to an ended session, the other to an
  // unknown one.
  service.Callbacks().controlPacket(1, packet, 78);
  service.Callbacks().controlPacket(9, packet, 79);  // No such session.
  ASSERT_EQ(one->received.size(), 1u);
  EXPECT_EQ(one->received[0].session, 1u);
  EXPECT_EQ(one->received[0].type, packet.type);
  EXPECT_EQ(one->received[0].sequence, 77u);
  EXPECT_TRUE(two->received.empty());

  // An empty id reaches no manager, which is why each records just "abc" below.
  service.Cancel("");
  service.Cancel("abc");
  service.ResolveConflict("req", {2, 0});
  service.HandleClipboardUpdate();
  service.PublishCurrentClipboard();
  for (const auto& manager : {one, two}) {
    EXPECT_EQ(manager->cancels, std::vector<std::string>{"abc"});
    ASSERT_EQ(manager->resolved.size(), 1u);
    EXPECT_EQ(manager->resolved[0].first, "req");
    EXPECT_EQ(manager->resolved[0].second, 2u);
  }
  EXPECT_EQ(one->clipboardUpdates, 0) << "only live sessions look at the clipboard";
  EXPECT_EQ(one->explicitSyncs, 0);
  EXPECT_EQ(two->clipboardUpdates, 1);
  EXPECT_EQ(two->explicitSyncs, 1);

  EXPECT_FALSE(service.PendingConflict().has_value());
  Components::Files::FileConflictRequest question;
  // The later session's question is set first, so "first" can only win by session order, not by
  // the order of asking.
  question.requestId = "second";
  two->conflict = question;
  question.requestId = "first";
  one->conflict = question;
  ASSERT_TRUE(service.PendingConflict().has_value());
  EXPECT_EQ(service.PendingConflict()->requestId, "first") << "in session order, ended too";
}

TEST_F(FileTransferServiceTest, TheStatusLineAndTheRowsNameThePeers) {
  EXPECT_EQ(service.StatusText(), L"File transfer: disconnected");
  // Names and sessions are added with 7 before 5, so the expected "Alpha" before "Beta" proves
  // ordering by session number.
  Name(7, L"Beta");
  Name(5, L"Alpha");
  Ready(7);
  Ready(5);
  Ready(6);  // Not in the device list.
  ManagerOf(5)->status = L"Sending report.pdf: 12 / 40 MiB";
  ManagerOf(7)->status = L"File transfer: ready";
  ManagerOf(6)->status = L"File transfer: unavailable";
  Gone(6);
  EXPECT_EQ(service.StatusText(),
            L"Alpha: Sending report.pdf: 12 / 40 MiB | Beta: File transfer: ready");

  TransferStatus row;
  row.transferId = "a";
  ManagerOf(5)->rows = {row};
  row.transferId = "b";
  ManagerOf(6)->rows = {row};
  row.transferId = "c";
  // The same row twice must come back twice: rows are not merged by transfer id.
  ManagerOf(7)->rows = {row, row};
  std::vector<std::pair<std::string, std::wstring>> listed;
  for (const TransferStatus& each : service.Transfers()) {
    listed.emplace_back(each.transferId, each.peerName);
  }
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::wstring>>{
                        {"a", L"Alpha"}, {"b", L""}, {"c", L"Beta"}, {"c", L"Beta"}}))
      << "an ended session's rows stay";
  Gone(5);
  Gone(7);
  EXPECT_EQ(service.StatusText(), L"File transfer: disconnected");
}

TEST_F(FileTransferServiceTest, AfterStopNothingIsAddedAndNothingReported) {
  Ready(1);
  Ready(2);
  // Gives the manager something to report, so the empty list after Stop is not empty merely for
  // lack of rows.
  ManagerOf(1)->rows = {TransferStatus()};
  service.Stop();
  EXPECT_EQ(made[0]->stops, 1);
  EXPECT_EQ(made[1]->stops, 1);
  Ready(3);
  // The factory is still called after Stop, but the manager it makes gets no Begin.
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[2]->begins, 0);
  EXPECT_TRUE(service.Transfers().empty());
  EXPECT_EQ(service.StatusText(), L"File transfer: disconnected");
  service.Stop();
  EXPECT_EQ(made[0]->stops, 1) << "a second Stop finds nothing";
}

TEST(FileTransferService, ASessionWhoseManagerCannotStartGoesOnWithoutOne) {
  int attempts = 0;
  FileTransferService service(
      nullptr, nullptr,
      {[&](ControlSender) -> std::shared_ptr<SessionTransfers> {
         ++attempts;
         // The error that std::thread throws when no thread can be started. If it escaped
         // `sessionReady`, the test would fail there.
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       },
       nullptr});
  service.Callbacks().sessionReady(1, true, "h", DeviceKey{}, nullptr);
  service.Callbacks().controlPacket(1, FileTransferPacket(), 0);
  service.Callbacks().sessionGone(1);
  // Neither the packet nor the session's end tries to make a manager again.
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(service.StatusText(), L"File transfer: disconnected");
  EXPECT_TRUE(service.Transfers().empty());
}

}  // namespace
}  // namespace Quillbay::Features
