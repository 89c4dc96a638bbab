// The share-clipboard service with real peer networks on loopback: scripted peers that send
// exactly the items and requests a test needs, and a second service. The test thread plays
// the UI thread and ticks the service itself. Host build only: a TLS server cannot run under
// Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "components/clipboard/image_conversion.h"
#include "network/base/byte_order.h"
#include "tests/components/support/scripted_peer.h"
#include "tests/components/support/test_images.h"
#include "tests/features/support/service_rig.h"
#include "tests/features/support/ui_stand_in.h"
#include "tests/network/support/captured_log.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/support/read_file.h"

namespace Quillbay::Features::Testing {
namespace {

using Components::Testing::Bytes;
using Components::Testing::DeviceId;
using Components::Testing::ScriptedPeer;
using Kind = Components::ClipboardPacket::Kind;
namespace Type = Components::SessionPacketType;

Bytes ClipPayload(std::uint32_t sequence, Kind kind, const std::string& data) {
  Bytes payload;
  Network::AppendBigEndian32(payload, sequence);
  payload.push_back(static_cast<std::uint8_t>(kind));
  payload.insert(payload.end(), data.begin(), data.end());
  return payload;
}

std::string DataOf(const Bytes& clipPayload) {
  return clipPayload.size() < 5 ? std::string()
                                : std::string(clipPayload.begin() + 5, clipPayload.end());
}

std::string TextOf(const Payload& payload) {
  return std::string(payload.data.begin(), payload.data.end());
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A scripted peer whose session on `local` is active, with the manager made by a first tick.
::testing::AssertionResult Activate(ServiceRig& local, ScriptedPeer& peer, const std::string& id) {
  if (!peer.PairAndActivate(local.Port(), id)) return ::testing::AssertionFailure() << "not active";
  if (!WaitUntil([&] { return local.ConnectedTo(id); })) {
    return ::testing::AssertionFailure() << "not listed as connected";
  }
  local.Service().OnTimer();
  return ::testing::AssertionSuccess();
}

TEST(ShareClipboardService, ARichItemIsWrittenWithThePlainTextBeforeItAndOnlyTheNewerItemOfATick) {
  Network::Testing::CapturedLog log;
  ServiceRig local(DeviceId('5'), L"Local");
  ASSERT_TRUE(local.Start());
  ScriptedPeer peer;
  ASSERT_TRUE(Activate(local, peer, DeviceId('7')));

  const std::string html = "<html><body>rich</body></html>";
  ASSERT_TRUE(peer.Send(Type::kClipboard, ClipPayload(1, Kind::kText, "plain")));
  ASSERT_TRUE(peer.Send(Type::kClipboard, ClipPayload(2, Kind::kHtml, html)));
  ASSERT_TRUE(local.WaitLastArrived(html));
  local.Service().OnTimer();
  std::optional<ServiceRig::Content> content = local.Read();
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->primary.kind, Kind::kHtml);
  EXPECT_EQ(TextOf(content->primary), html);
  ASSERT_TRUE(content->plain.has_value()) << "the text went with it";
  EXPECT_EQ(TextOf(*content->plain), "plain");
  EXPECT_EQ(local.Service().TakeReceivedNotifications(),
            std::vector<std::uint32_t>{ReceivedContentKind::kText})
      << "one notification for the pair";
  EXPECT_EQ(local.Service().LastPeerName(), L"Scripted");

  ASSERT_TRUE(peer.Send(Type::kClipboard, ClipPayload(3, Kind::kText, "one")));
  ASSERT_TRUE(peer.Send(Type::kClipboard, ClipPayload(4, Kind::kText, "two")));
  ASSERT_TRUE(local.WaitLastArrived("two"));
  local.Service().OnTimer();
  content = local.Read();
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(TextOf(content->primary), "two");
  EXPECT_EQ(local.Service().TakeReceivedNotifications(),
            std::vector<std::uint32_t>{ReceivedContentKind::kText});
  local.Service().Stop();
  const std::string text = log.Text();
  EXPECT_FALSE(Contains(text, "superseded_by_remote")) << "the manager only saw the newer";
  EXPECT_EQ(peer.Count(Type::kClipboard), 0u) << "written items are not sent back";
}

TEST(ShareClipboardService, ASyncRequestOfASessionNoLongerConnectedIsConsumedWithoutASync) {
  ServiceRig local(DeviceId('5'), L"Local");
  ASSERT_TRUE(local.Start());
  local.CopyText("current");  // Before any peer: not sent until someone asks.
  auto gone = std::make_unique<ScriptedPeer>();
  ScriptedPeer stays;
  ASSERT_TRUE(Activate(local, *gone, DeviceId('7')));
  ASSERT_TRUE(Activate(local, stays, DeviceId('8')));

  ASSERT_TRUE(gone->Send(Type::kSyncRequest, {1}));
  gone.reset();
  ASSERT_TRUE(WaitUntil([&] { return !local.ConnectedTo(DeviceId('7')); }));
  local.Service().OnTimer();  // Takes the request of the session that is gone.

  ASSERT_TRUE(stays.Send(Type::kSyncRequest, {1}));
  ASSERT_TRUE(local.TickUntil([&] { return stays.Count(Type::kClipboard) >= 1; }));
  EXPECT_EQ(DataOf(*stays.WaitFrame(Type::kClipboard, 1)), "current");
  // Items leave in order: had the first request been answered, its copy would come second.
  local.CopyText("marker");
  ASSERT_TRUE(local.TickUntil([&] { return stays.Count(Type::kClipboard) >= 2; }));
  EXPECT_EQ(DataOf(*stays.WaitFrame(Type::kClipboard, 2)), "marker");
}

// Regression: a PNG of 69 bytes whose header claims 8192 x 8192 pixels passes every check of
// the format; a hub relayed it to its other peers on arrival, before anyone had decoded it.
// Now an image goes on only once it has decoded at the hub: the bomb is neither written nor
// relayed, and the good image after it is both, with the sequence it came with.
TEST(ShareClipboardService, AnImageThatDoesNotDecodeIsNeitherWrittenNorRelayedButAGoodOneIs) {
  std::atomic<int> wakes{0};  // The arrival's, then the image job's when it has ended.
  ServiceRig hub(DeviceId('5'), L"Hub", 0, [&wakes](void*) { ++wakes; });
  ASSERT_TRUE(hub.Start());
  ScriptedPeer alpha;
  ScriptedPeer gamma;
  ASSERT_TRUE(Activate(hub, alpha, DeviceId('7')));
  ASSERT_TRUE(Activate(hub, gamma, DeviceId('8')));

  const Bytes bomb = Quillbay::Testing::BuildShortPng(8192, 8192, 8, 6, false, 4);
  const Bytes good =
      Quillbay::Testing::BuildPng({2, 1, 8, 6, false, {}, {}, {{1, 2, 3, 4, 5, 6, 7, 8}}});
  ASSERT_TRUE(alpha.Send(Type::kClipboard,
                         ClipPayload(1, Kind::kPng, std::string(bomb.begin(), bomb.end()))));
  ASSERT_TRUE(hub.WaitArrived(1));
  ASSERT_TRUE(WaitUntil([&] { return wakes >= 1; }));
  hub.Service().OnTimer();  // Hands the bomb to the image worker.
  ASSERT_TRUE(WaitUntil([&] { return wakes >= 2; }));
  hub.Service().OnTimer();  // Its write, refused.
  EXPECT_FALSE(hub.Read().has_value()) << "nothing was written";
  EXPECT_TRUE(hub.Service().TakeReceivedNotifications().empty());

  ASSERT_TRUE(alpha.Send(Type::kClipboard,
                         ClipPayload(2, Kind::kPng, std::string(good.begin(), good.end()))));
  ASSERT_TRUE(hub.WaitArrived(2));
  ASSERT_TRUE(hub.TickUntil([&] { return gamma.Count(Type::kClipboard) >= 1; }));
  // Relays keep their order on a connection: had the bomb gone out, it would be the first.
  EXPECT_EQ(*gamma.WaitFrame(Type::kClipboard, 1),
            ClipPayload(2, Kind::kPng, std::string(good.begin(), good.end())));
  std::optional<ServiceRig::Content> content = hub.Read();
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->primary.kind, Kind::kPng);
  EXPECT_EQ(hub.Service().TakeReceivedNotifications(),
            std::vector<std::uint32_t>{ReceivedContentKind::kImage});
  EXPECT_EQ(alpha.Count(Type::kClipboard), 0u) << "nothing goes back to its sender";
  hub.Service().Stop();
  EXPECT_EQ(gamma.Count(Type::kClipboard), 1u);
}

// Regression: a clipboard manager that cannot start used to end in the user's disconnect,
// which sends "DISC" (the peer pauses and saves it) and forgets the device for automatic
// connection, so a passing local failure stopped reconnection on both sides for good.
TEST(ShareClipboardService,
     AManagerThatCannotStartClosesTheSessionsButKeepsReconnectionOnBothSides) {
  ServiceRig alpha(DeviceId('a'), L"Alpha");
  TestPeer beta(DeviceId('b'), L"Beta");
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(beta.Start());
  ASSERT_TRUE(alpha.ConnectTo(beta.AsDiscovered()));
  ASSERT_TRUE(WaitUntil([&] { return beta.ConnectedCount() == 1; }));
  const std::string remembered = Quillbay::Testing::ReadWholeFile(alpha.SettingsFile());
  ASSERT_TRUE(Contains(remembered, "\"Beta\"")) << remembered;

  {
    Network::Testing::CapturedLog log;
    alpha.Clipboard().refuseListeners = true;
    alpha.Service().OnTimer();
    ASSERT_TRUE(WaitUntil([&] { return beta.ConnectedCount() == 0; }));
    ASSERT_TRUE(WaitUntil([&] { return !alpha.ConnectedTo(beta.Id()); }));
    const std::string text = log.Text();
    EXPECT_TRUE(Contains(text, "[Clipboard][ERROR] monitor start failed; disconnecting")) << text;
    EXPECT_TRUE(Contains(text, "reason=clipboard monitor unavailable")) << text;
  }
  EXPECT_EQ(Quillbay::Testing::ReadWholeFile(alpha.SettingsFile()), remembered)
      << "Beta is still remembered for automatic connection";
  EXPECT_FALSE(Contains(Quillbay::Testing::ReadWholeFile(beta.SettingsFile()), "paused=1"))
      << "no DISC reached Beta";

  // Once the clipboard can be watched again, Alpha reconnects by itself after the hold-off
  // and the next tick makes the manager: a copy reaches Beta.
  alpha.Clipboard().refuseListeners = false;
  ASSERT_TRUE(WaitUntil([&] {
    alpha.Clock().Advance(std::chrono::milliseconds(500));
    return alpha.ConnectedTo(beta.Id());
  }));
  alpha.CopyText("after the retry");
  ASSERT_TRUE(alpha.TickUntil([&] { return !beta.Events().Received().empty(); }));
  EXPECT_EQ(Components::Testing::TextOf(beta.Events().Received().back()), "after the retry");
}

// Regression: after the peer network failed to start, the next Start found the file-transfer
// service still there and reported success with nothing running.
TEST(ShareClipboardService, AStartThatFailedLeavesNothingBehindSoTheNextStartRuns) {
  auto taken = std::make_unique<Network::Testing::Listener>(1, true);
  ASSERT_NE(taken->Port(), 0);
  const std::uint16_t port = taken->Port();

  ServiceRig local(DeviceId('5'), L"Local", port);
  EXPECT_FALSE(local.Start());
  EXPECT_EQ(local.Service().FileTransfers(), nullptr);
  EXPECT_EQ(local.Port(), 0);
  taken.reset();

  ASSERT_TRUE(local.Start());
  EXPECT_EQ(local.Port(), port) << "the second Start really started the network";
  EXPECT_NE(local.Service().FileTransfers(), nullptr);
}

TEST(ShareClipboardService, ACopyOnOneServiceIsWrittenOnTheOtherWithANotificationAndBack) {
  ServiceRig alpha(DeviceId('a'), L"Alpha");
  ServiceRig beta(DeviceId('b'), L"Beta");
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(beta.Start());
  ASSERT_TRUE(alpha.ConnectTo(beta.AsDiscovered(DeviceId('b'), "Beta")));
  ASSERT_TRUE(WaitUntil([&] { return beta.ConnectedTo(DeviceId('a')); }));

  alpha.CopyText("from alpha");
  const auto written = [](ServiceRig& rig, const std::string& text) {
    const std::optional<ServiceRig::Content> content = rig.Read();
    return content && TextOf(content->primary) == text;
  };
  ASSERT_TRUE(WaitUntil([&] {
    alpha.Service().OnTimer();
    beta.Service().OnTimer();
    return written(beta, "from alpha");
  }));
  EXPECT_EQ(beta.Service().TakeReceivedNotifications(),
            std::vector<std::uint32_t>{ReceivedContentKind::kText});
  EXPECT_EQ(beta.Service().LastPeerName(), L"Alpha");

  beta.CopyText("from beta");
  ASSERT_TRUE(WaitUntil([&] {
    alpha.Service().OnTimer();
    beta.Service().OnTimer();
    return written(alpha, "from beta");
  }));
  EXPECT_EQ(alpha.Service().TakeReceivedNotifications(),
            std::vector<std::uint32_t>{ReceivedContentKind::kText});
  EXPECT_TRUE(beta.Service().TakeReceivedNotifications().empty()) << "nothing came back";
}

// The UI thread has no timer here: only the wake that an arrival asks for gets the item written.
TEST(ShareClipboardService, AReceivedItemWakesTheUiThreadAtOnce) {
  UiStandIn ui;
  ServiceRig local(DeviceId('5'), L"Local", 0, [&ui](void*) { ui.Wake(); });
  const UiStandIn::StopOnExit stopUi(ui);
  ASSERT_TRUE(local.Start());
  ScriptedPeer peer;
  ASSERT_TRUE(Activate(local, peer, DeviceId('7')));
  ui.Start(local.Service(), std::nullopt);

  ASSERT_TRUE(peer.Send(Type::kClipboard, ClipPayload(1, Kind::kText, "at once")));
  ASSERT_TRUE(WaitUntil([&] {
    const std::optional<ServiceRig::Content> content = local.Read();
    return content && TextOf(content->primary) == "at once";
  }));
  EXPECT_GE(ui.Wakes(), 1u);
  ui.Stop();
}

// A large image goes from its arrival to the clipboard through the worker: the UI thread's
// longest call stays far below the time the image took, which it would have spent itself had
// it decoded and encoded the image. The write itself is checked against the 2 s deadline by
// the manager, on the real clock here.
TEST(ShareClipboardService, AReceivedImageIsWrittenInTimeWhileTheUiThreadStaysResponsive) {
  Network::Testing::CapturedLog log;
  UiStandIn ui;
  ServiceRig local(
      DeviceId('5'), L"Local", 0, [&ui](void*) { ui.Wake(); }, true);
  const UiStandIn::StopOnExit stopUi(ui);
  ASSERT_TRUE(local.Start());
  ScriptedPeer peer;
  ASSERT_TRUE(Activate(local, peer, DeviceId('7')));
  const std::uint32_t before = local.Clipboard().SequenceNumber();
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> writtenAt;
  ui.Start(local.Service(), std::chrono::milliseconds(50), [&] {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!writtenAt && local.Clipboard().SequenceNumber() != before) {
      writtenAt = std::chrono::steady_clock::now();
    }
  });

  const Bytes png = Quillbay::Testing::BuildNoisePng(1024, 1024);
  ASSERT_TRUE(
      peer.Send(Type::kClipboard, ClipPayload(1, Kind::kPng, std::string(png.begin(), png.end()))));
  ASSERT_TRUE(WaitUntil([&] {
    const std::lock_guard<std::mutex> lock(mutex);
    return writtenAt.has_value();
  }));
  ui.Stop();
  const std::chrono::steady_clock::duration took = *writtenAt - local.LastArrivedAt();
  RecordProperty("longestUiCallMs",
                 std::to_string(std::chrono::duration<double, std::milli>(ui.Longest()).count()));
  RecordProperty("arrivalToWriteMs",
                 std::to_string(std::chrono::duration<double, std::milli>(took).count()));
  EXPECT_LT(ui.Longest() * 2, took)
      << "longest UI call " << std::chrono::duration<double, std::milli>(ui.Longest()).count()
      << " ms, arrival to write " << std::chrono::duration<double, std::milli>(took).count()
      << " ms";
  const std::optional<ServiceRig::Content> content = local.Read();
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(Components::DecodeImageToBgra(content->primary.data, true),
            Components::DecodeImageToBgra(png, true));
  EXPECT_EQ(local.Service().TakeReceivedNotifications(),
            std::vector<std::uint32_t>{ReceivedContentKind::kImage});
  local.Service().Stop();
  const std::string text = log.Text();
  EXPECT_TRUE(Contains(text, "remote clipboard write result=ok format=PNG")) << text;
  EXPECT_FALSE(Contains(text, "result=expired"));
}

}  // namespace
}  // namespace Quillbay::Features::Testing
