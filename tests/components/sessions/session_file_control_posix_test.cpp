// File-transfer control packets on the session connections: both ways between two peer
// networks with the clipboard sequence at arrival, the refusals of SendFile, a session that is
// gone, the outgoing clipboard queue around a file offer, and frames that fail to decode.
// Host build only.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "components/files/protocol/file_transfer_packet.h"
#include "tests/components/files/support/file_transfer_packet_samples.h"
#include "tests/components/support/peer_network_rig.h"
#include "tests/components/support/scripted_peer.h"
#include "tests/network/support/captured_log.h"

namespace Quillbay::Components::Testing {
namespace {

namespace Type = SessionPacketType;
using Files::FileTransferPacket;
using Files::SampleOf;
using Files::TypeCode;

// The identity that the scripted peer pairs under. Its digit differs from those of the other peers
// used beside it, '5' for the local one and '3' for the one left in pairing.
const std::string kScriptedId = DeviceId('7');

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What the file-transfer service would have been told, in order.
class FileEvents {
 public:
  // The session id belongs to the network that reported it. The two ends of one connection are
  // therefore compared with their own ids, not with each other's.
  struct Ready {
    std::uint64_t session = 0;
    bool initiator = false;
    std::string peerHost;
    DeviceKey peerKey{};
  };
  struct Control {
    std::uint64_t session = 0;
    FileTransferPacket packet;
    // The receiving side's own clipboard sequence when the packet arrived, not a value sent by the
    // other side.
    std::uint32_t clipboardSequence = 0;
  };

  // The caller passes the shared pointer that owns this object. Each callback keeps a copy, so the
  // lists outlive whichever of the test and the network ends first.
  PeerNetwork::FileCallbacks Callbacks(std::shared_ptr<FileEvents> self) {
    PeerNetwork::FileCallbacks callbacks;
    // The final argument, a function, is neither stored nor called here.
    callbacks.sessionReady = [self](std::uint64_t session, bool initiator, const std::string& host,
                                    const DeviceKey& key, std::function<void()>) {
      std::lock_guard lock(self->mutex);
      self->ready.push_back({session, initiator, host, key});
    };
    callbacks.sessionGone = [self](std::uint64_t session) {
      std::lock_guard lock(self->mutex);
      self->gone.push_back(session);
    };
    callbacks.controlPacket = [self](std::uint64_t session, const FileTransferPacket& packet,
                                     std::uint32_t clipboardSequence) {
      std::lock_guard lock(self->mutex);
      self->controls.push_back({session, packet, clipboardSequence});
    };
    return callbacks;
  }

  // The getters return copies, so a test can poll them while callbacks are still appending to the
  // lists.
  std::vector<Ready> ReadySessions() const {
    std::lock_guard lock(mutex);
    return ready;
  }
  std::vector<std::uint64_t> Gone() const {
    std::lock_guard lock(mutex);
    return gone;
  }
  std::vector<Control> Controls() const {
    std::lock_guard lock(mutex);
    return controls;
  }

 private:
  mutable std::mutex mutex;  // Guards the lists.
  std::vector<Ready> ready;
  std::vector<std::uint64_t> gone;
  std::vector<Control> controls;
};

// A test peer whose file callbacks are recorded and whose clipboard sequence the test sets.
struct FilePeer {
  // Members are initialised in the order of their declaration, not of this list. The sequence must
  // stay declared before the peer, or Options would be handed a pointer that is not yet
  // constructed.
  FilePeer(char digit, const std::wstring& name, std::uint32_t sequence)
      : clipboardSequence(std::make_shared<std::atomic<std::uint32_t>>(sequence)),
        peer(DeviceId(digit), name, Options(clipboardSequence)) {
    peer.SetFileCallbacks(events->Callbacks(events));
  }
  // Static because it runs while the object is still being built, and because the receiver test
  // uses these options without a FilePeer.
  static PeerNetworkOptions Options(const std::shared_ptr<std::atomic<std::uint32_t>>& sequence) {
    PeerNetworkOptions options;
    // The counter is read at each call, so a value stored later by a test is seen without
    // rebuilding the peer.
    options.clipboardSequence = [sequence] { return sequence->load(); };
    // A still clock: scripted peers send no heartbeat.
    auto clock = std::make_shared<FakeClock>();
    UseClock(options, clock);
    return options;
  }
  // Sessions() may only be called on the worker, hence the detour. The result is 0 both when there
  // is not exactly one session and when the worker gives no answer, so callers must treat 0 as a
  // failure.
  std::uint64_t OnlySession() {
    return peer
        .OnWorker([](PeerNetwork::Impl& impl) {
          return impl.Sessions().size() == 1 ? impl.Sessions().front().id : 0;
        })
        .value_or(0);
  }

  const std::shared_ptr<FileEvents> events = std::make_shared<FileEvents>();
  const std::shared_ptr<std::atomic<std::uint32_t>> clipboardSequence;
  TestPeer peer;
};

// Builds the packet to send as well as the one to expect. Passing nullopt gives the form that the
// receiver sees, because the sequence is not part of the encoded bytes.
FileTransferPacket Offer(std::optional<std::uint32_t> sequence) {
  FileTransferPacket offer = SampleOf(TypeCode("FOFR")).packet;
  offer.localSequence = sequence;
  return offer;
}

TEST(SessionFileControl, ControlPacketsCrossBothWaysWithTheClipboardSequenceAtArrival) {
  // Real clocks: two peer networks keep their heartbeat going by themselves.
  auto alphaSequence = std::make_shared<std::atomic<std::uint32_t>>(7);
  auto betaSequence = std::make_shared<std::atomic<std::uint32_t>>(41);
  PeerNetworkOptions alphaOptions, betaOptions;
  alphaOptions.clipboardSequence = [alphaSequence] { return alphaSequence->load(); };
  betaOptions.clipboardSequence = [betaSequence] { return betaSequence->load(); };
  const auto alphaFiles = std::make_shared<FileEvents>();
  const auto betaFiles = std::make_shared<FileEvents>();
  TestPeer alpha(DeviceId('a'), L"Alpha", alphaOptions);
  TestPeer beta(DeviceId('b'), L"Beta", betaOptions);
  // The callbacks are in place before either network starts, so the first sessionReady cannot be
  // missed.
  alpha.SetFileCallbacks(alphaFiles->Callbacks(alphaFiles));
  beta.SetFileCallbacks(betaFiles->Callbacks(betaFiles));
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(beta.Start());
  Network::Testing::CapturedLog log;
  ASSERT_TRUE(alpha.ConnectTo(beta));
  // Each side reports readiness for itself, so the test needs both reports before it can use
  // either session id.
  ASSERT_TRUE(WaitUntil([&] {
    return alphaFiles->ReadySessions().size() == 1 && betaFiles->ReadySessions().size() == 1;
  }));
  const FileEvents::Ready alphaSide = alphaFiles->ReadySessions().front();
  const FileEvents::Ready betaSide = betaFiles->ReadySessions().front();
  EXPECT_TRUE(alphaSide.initiator);
  EXPECT_FALSE(betaSide.initiator);
  EXPECT_EQ(alphaSide.peerHost, "::1");
  EXPECT_NE(alphaSide.peerKey, DeviceKey{}) << "the peer's identity key";

  // The offer's sequence is Alpha's current one: nothing to say about it.
  ASSERT_TRUE(alpha.Network().SendFile(alphaSide.session, Offer(7)));
  ASSERT_TRUE(WaitUntil([&] { return betaFiles->Controls().size() == 1; }));
  const FileEvents::Control offered = betaFiles->Controls().front();
  EXPECT_EQ(offered.session, betaSide.session);
  EXPECT_EQ(offered.packet, Offer(std::nullopt)) << "the sequence never travels";
  // 41 is Beta's counter. Alpha's stands at 7, so the sender's value would be noticed here.
  EXPECT_EQ(offered.clipboardSequence, 41u);

  const FileTransferPacket request = SampleOf(TypeCode("FREQ")).packet;
  // Beta moves on to 42 before it answers. Alpha must still report its own 7 for the request,
  // which shows again that the receiver's counter is the one read.
  betaSequence->store(42);
  ASSERT_TRUE(beta.Network().SendFile(betaSide.session, request));
  ASSERT_TRUE(WaitUntil([&] { return alphaFiles->Controls().size() == 1; }));
  EXPECT_EQ(alphaFiles->Controls().front().session, alphaSide.session);
  EXPECT_EQ(alphaFiles->Controls().front().packet, request);
  EXPECT_EQ(alphaFiles->Controls().front().clipboardSequence, 7u);

  alpha.Network().Disconnect(L"Beta");
  ASSERT_TRUE(WaitUntil([&] { return !alphaFiles->Gone().empty() && !betaFiles->Gone().empty(); }));
  // The lists hold exactly one id each, so a session reported gone twice would fail here.
  EXPECT_EQ(alphaFiles->Gone(), std::vector<std::uint64_t>{alphaSide.session});
  EXPECT_EQ(betaFiles->Gone(), std::vector<std::uint64_t>{betaSide.session});

  const std::string text = log.Text();
  // The sample's encoded size also fits Offer(7), because setting the local sequence adds no
  // bytes.
  const std::size_t bytes = SampleOf(TypeCode("FOFR")).golden.size();
  const std::string offerSize = " payloadBytes=" + std::to_string(bytes);
  const std::string session = " session=" + std::to_string(alphaSide.session);
  EXPECT_TRUE(Contains(text, "file control queued packet=FOFR" + session + offerSize)) << text;
  // Alpha opened the connection, so its remote endpoint is Beta's listening port. On Beta's side
  // the remote port is one picked for the outgoing connection, so the check below stops before the
  // number.
  EXPECT_TRUE(Contains(text, "file control sent packet=FOFR" + session + offerSize +
                                 " endpoint=[::1]:" + std::to_string(beta.Port())))
      << text;
  EXPECT_TRUE(Contains(text, "file control received packet=FOFR session=" +
                                 std::to_string(betaSide.session) + offerSize + " endpoint=[::1]:"))
      << text;
  // The offer carried 7 and Alpha's clipboard was still at 7, so there was no advance to log.
  EXPECT_FALSE(Contains(text, "file offer clipboard sequence advanced")) << text;
}

// Gives every test one active session between a full peer network and a scripted peer, whose
// received frames can be counted one by one.
class SessionFileControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the port is only usable once the network has started, and the session can
    // only be looked up after the scripted peer has been activated.
    ASSERT_TRUE(local.peer.Start());
    ASSERT_TRUE(peer.PairAndActivate(local.peer.Port(), kScriptedId));
    session = local.OnlySession();
    ASSERT_NE(session, 0u);
  }

  // The 7 is the current clipboard sequence that the offer test measures its offered values
  // against.
  FilePeer local{'5', L"Local", 7};
  ScriptedPeer peer;
  std::uint64_t session = 0;
};

TEST_F(SessionFileControlTest, FileChannelTypesAndPacketsThatDoNotEncodeAreRefused) {
  Network::Testing::CapturedLog log;
  // The session is active, so the packet type alone is the reason for these refusals. They happen
  // in SendFile itself and leave no log line.
  for (const char* fileChannel : {"FOPN", "FMET", "FDAT", "FEND", "FDON"}) {
    SCOPED_TRACE(fileChannel);
    EXPECT_FALSE(local.peer.Network().SendFile(session, SampleOf(TypeCode(fileChannel)).packet));
  }
  EXPECT_FALSE(Contains(log.Text(), "file control")) << "refused without a word";

  // A fresh capture keeps this half apart from the silent refusals above.
  Network::Testing::CapturedLog refusals;
  FileTransferPacket tooLong = Offer(std::nullopt);
  // The added name is one byte longer than the limit. The offer is refused while encoding, before
  // it gets a queued line.
  tooLong.names.push_back(std::string(Files::kMaxStringBytes + 1, 'n'));
  EXPECT_FALSE(local.peer.Network().SendFile(session, tooLong));
  const std::string text = refusals.Text();
  // Ending the match with the line break pins the whole id, so session 1 cannot be mistaken for
  // session 10.
  EXPECT_TRUE(Contains(text, "][ERROR] file control encode rejected packet=FOFR session=" +
                                 std::to_string(session) + "\r\n"))
      << text;
  EXPECT_FALSE(Contains(text, "file control queued")) << text;
}

TEST_F(SessionFileControlTest, APacketForASessionNotActiveOrGoneIsDroppedOnTheWorker) {
  ScriptedPeer pairing;
  // Holding the answer to the pairing question keeps the second session short of active while
  // packets are sent to it.
  local.peer.Events().SetPairing(PeerRecorder::Pairing::kHold);
  ASSERT_TRUE(pairing.Reach(local.peer.Port(), ScriptedPeer::Phase::kPairing, DeviceId('3')));
  ASSERT_TRUE(local.peer.Events().WaitForQuestions(1));
  // This relies on session ids being handed out one after another: the second connection gets the
  // id after the fixture's.
  const std::uint64_t notActive = session + 1;
  const std::uint64_t neverWas = 999;

  Network::Testing::CapturedLog log;
  const FileTransferPacket capabilities = SampleOf(TypeCode("FCAP")).packet;
  // SendFile returns true for both ids, since the calling thread does not look the session up. The
  // worker does that later and drops the packet there.
  EXPECT_TRUE(local.peer.Network().SendFile(notActive, capabilities));
  EXPECT_TRUE(local.peer.Network().SendFile(neverWas, capabilities));
  local.peer.Tick();
  const std::string text = log.Text();
  for (const std::uint64_t id : {notActive, neverWas}) {
    EXPECT_TRUE(Contains(text, "file control dropped packet=FCAP session=" + std::to_string(id) +
                                   " reason=session unavailable\r\n"))
        << text;
  }
  EXPECT_EQ(pairing.Count(TypeCode("FCAP")), 0u);

  // Refused by the user, the pairing session is closed: its id stays unavailable.
  local.peer.Events().Release();
  ASSERT_TRUE(pairing.WaitClosed());
  local.peer.Tick();
  Network::Testing::CapturedLog closed;
  EXPECT_TRUE(local.peer.Network().SendFile(notActive, capabilities));
  local.peer.Tick();
  EXPECT_TRUE(Contains(closed.Text(),
                       "file control dropped packet=FCAP session=" + std::to_string(notActive) +
                           " reason=session unavailable\r\n"));

  // With 128 tasks waiting, the packet is refused after its queued line.
  WorkerHold hold(*local.peer.Impl());
  ASSERT_TRUE(hold.WaitHeld());
  // Whatever the pairing's end left queued counts too.
  std::size_t posted = 0;
  // The bound ends the loop even if no post is ever refused. In that case posted reaches 129 and
  // the assertion below fails, instead of the test running for ever.
  while (posted <= PeerNetwork::Impl::kMaxQueuedTasks && local.peer.Impl()->Post([] {}, false)) {
    ++posted;
  }
  ASSERT_LE(posted, PeerNetwork::Impl::kMaxQueuedTasks);
  Network::Testing::CapturedLog full;
  // This session is active and the packet type is allowed, so only the full queue can explain the
  // refusal.
  EXPECT_FALSE(local.peer.Network().SendFile(session, capabilities));
  hold.Release();
  EXPECT_TRUE(
      Contains(full.Text(), "file control queued packet=FCAP session=" + std::to_string(session)));
}

// Regression: an offer emptied the outgoing clipboard queue even when the clipboard had moved
// on since the offered copy, dropping the user's newer copy while the peer kept a stale offer.
TEST_F(SessionFileControlTest, AnOfferEmptiesTheQueueOnlyWhileTheClipboardIsStillTheOffered) {
  struct Case {
    const char* why;
    std::optional<std::uint32_t> offered;
    bool itemFollows;
  };
  const Case cases[] = {
      {"sequence unset", std::nullopt, false},
      {"the offered copy is still current", 7, false},
      {"copied again since the offer", 6, true},
  };
  const std::uint32_t kOffer = TypeCode("FOFR"), kCancel = TypeCode("FCAN");
  // Counts across the cases, because they share one connection and the scripted peer's frames add
  // up: the second case waits for the second offer.
  std::size_t offers = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Network::Testing::CapturedLog log;
    // Marks where this case's frames begin, so frames from activation and from earlier cases stay
    // out of the comparison.
    const std::size_t before = peer.Types().size();
    {
      // The item must wait in the queue when the offer's task runs: the worker sends the
      // queue after every batch of tasks, so the item comes while a second hold, queued
      // right before the offer, keeps the worker.
      WorkerHold first(*local.peer.Impl());
      ASSERT_TRUE(first.WaitHeld());
      WorkerHold second(*local.peer.Impl());
      // The queue now holds the second hold and then the offer. Releasing the first hold moves the
      // worker into the second, with the offer still waiting behind it.
      ASSERT_TRUE(local.peer.Network().SendFile(session, Offer(c.offered)));
      first.Release();
      ASSERT_TRUE(second.WaitHeld());
      // The item is queued while the offer's task has yet to run. Leaving this block ends the
      // second hold, and the worker then reaches the offer with the item already waiting.
      ASSERT_TRUE(local.peer.Network().SendClipboard(TextItem("newer copy")));
    }
    ASSERT_TRUE(peer.WaitFrame(kOffer, ++offers));
    // Whatever the offer's pass sent comes before this.
    ASSERT_TRUE(local.peer.Network().SendFile(session, SampleOf(kCancel).packet));
    // Each case sends one cancel per offer, so the same count serves for both frame types.
    ASSERT_TRUE(peer.WaitFrame(kCancel, offers));
    const std::vector<std::uint32_t> all = peer.Types();
    const std::vector<std::uint32_t> sent(all.begin() + static_cast<std::ptrdiff_t>(before),
                                          all.end());
    // The offer goes out first even when the item survives, because its task runs before the
    // worker sends the clipboard queue.
    const std::vector<std::uint32_t> expected =
        c.itemFollows ? std::vector<std::uint32_t>{kOffer, Type::kClipboard, kCancel}
                      : std::vector<std::uint32_t>{kOffer, kCancel};
    EXPECT_EQ(sent, expected);
    const std::string text = log.Text();
    // The log line must appear exactly when the item follows, here with 6 queued against 7
    // current. An unset sequence cannot be compared, so it produces no line.
    EXPECT_EQ(Contains(text,
                       "file offer clipboard sequence advanced queued=6 current=7; "
                       "sending in queue order"),
              c.itemFollows)
        << text;
  }
}

TEST_F(SessionFileControlTest, FramesThatFailToDecodeAreLoggedWithTheReasonAndTheSessionStays) {
  struct Case {
    const char* why;
    std::uint32_t type;
    Bytes payload;
    std::string logged;
  };
  Bytes oldVersion = SampleOf(TypeCode("FCAP")).golden;
  // Only the version byte changes and the length stays valid, so the rejection must come from the
  // version check and not from a size limit.
  oldVersion[0] = 1;
  Bytes trailing = SampleOf(TypeCode("FREQ")).golden;
  trailing.push_back(0);
  const Bytes offer = SampleOf(TypeCode("FOFR")).golden;
  // A valid offer without its last byte. The expected text for it stops at the opening quote of
  // the reason, so the exact wording is left open.
  const Bytes cutOffer(offer.begin(), offer.end() - 1);
  const Case cases[] = {
      {"protocol version 1", TypeCode("FCAP"), oldVersion,
       "invalid FileTransfer packet=FCAP payloadBytes=" + std::to_string(oldVersion.size()) +
           " reason=\"unsupported protocol version\""},
      {"shorter than the header", TypeCode("FERR"), Bytes(10, 2),
       "invalid FileTransfer packet=FERR payloadBytes=10 reason=\"payload size outside packet "
       "limit\""},
      {"an empty data frame",
       TypeCode("FDAT"),
       {},
       "invalid FileTransfer packet=FDAT payloadBytes=0 reason=\"payload size outside packet "
       "limit\""},
      {"a byte too many", TypeCode("FREQ"), trailing,
       "invalid FileTransfer packet=FREQ payloadBytes=" + std::to_string(trailing.size()) +
           " reason=\"unexpected trailing payload\""},
      {"an offer cut short", TypeCode("FOFR"), cutOffer,
       "invalid FileTransfer packet=FOFR payloadBytes=" + std::to_string(cutOffer.size()) +
           " reason=\""},
  };
  // One state frame has already arrived during activation, so the first case waits for the second,
  // and each later case for one more.
  std::size_t states = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Network::Testing::CapturedLog log;
    ASSERT_TRUE(peer.Send(c.type, c.payload));
    // Frames on one connection are handled in order. The answer to this request therefore proves
    // that the bad frame before it has been dealt with, and its log line can be checked without
    // another wait.
    ASSERT_TRUE(peer.Send(Type::kRequestState, {}));
    ASSERT_TRUE(peer.WaitFrame(Type::kState, ++states)) << "the session is still there";
    const std::string text = log.Text();
    EXPECT_TRUE(Contains(text, "][ERROR] " + c.logged)) << text;
    EXPECT_FALSE(Contains(text, "file control received")) << text;
  }
  // After all the cases, not one of the bad frames may have reached the controlPacket callback.
  EXPECT_TRUE(local.events->Controls().empty());
}

// This network starts without SetFileCallbacks. The packet decodes, but there is nobody to hand it
// to, and that is logged in the same form as a decoding failure.
TEST(SessionFileControlReceiver, AValidPacketWithNoServiceToTakeItIsLoggedAsUnavailable) {
  TestPeer local(DeviceId('5'), L"Local",
                 FilePeer::Options(std::make_shared<std::atomic<std::uint32_t>>(0)));
  ASSERT_TRUE(local.Start());
  ScriptedPeer peer;
  ASSERT_TRUE(peer.PairAndActivate(local.Port(), kScriptedId));
  Network::Testing::CapturedLog log;
  // The sample's bytes are sent unchanged, so the payload itself gives no cause for rejection.
  const Bytes capabilities = SampleOf(TypeCode("FCAP")).golden;
  ASSERT_TRUE(peer.Send(TypeCode("FCAP"), capabilities));
  ASSERT_TRUE(peer.Send(Type::kRequestState, {}));
  // The second state frame answers the request sent after the packet, so the packet has been
  // handled by the time the log is read.
  ASSERT_TRUE(peer.WaitFrame(Type::kState, 2));
  EXPECT_TRUE(Contains(log.Text(), "][ERROR] invalid FileTransfer packet=FCAP payloadBytes=" +
                                       std::to_string(capabilities.size()) +
                                       " reason=\"receiver unavailable\""))
      << log.Text();
}

}  // namespace
}  // namespace Quillbay::Components::Testing
