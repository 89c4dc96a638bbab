// Two network managers, and raw peers, with live TLS connections over loopback. Host build
// only: a TLS server cannot run under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>

#include "network/base/byte_order.h"
#include "network/framing/four_cc.h"
#include "network/network_manager.h"
#include "network/probe/probe_socket.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "network/tls/tls_identity_posix.h"
#include "tests/network/support/captured_log.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/network/support/recording_connection_listener.h"
#include "tests/network/support/recording_network_listener.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/process_entries_posix.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Network {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = Testing::NetworkEvent::Kind;
using Quillbay::Testing::WaitUntil;
using Testing::RecordingNetworkListener;

constexpr char kIdA[] = "quillbay-clipboard-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr char kIdB[] = "quillbay-clipboard-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

std::string Endpoint(const TcpConnection& connection) {
  return "[" + connection.EndpointHost() + "]:" + std::to_string(connection.EndpointPort());
}

// B listens for both; A only connects out.
class TwoManagersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Testing::UseTestTlsIdentity();
    a.SetListener(eventsA);
    b.SetListener(eventsB);
    ASSERT_TRUE(a.Initialize({kIdA, 0, false}));
    ASSERT_TRUE(b.Initialize({kIdB, 0, true}));
  }

  // A's connection to B, and B's side of it once B has reported it ready.
  std::pair<std::shared_ptr<TcpConnection>, std::shared_ptr<TcpConnection>> ConnectAToB() {
    const std::size_t before = eventsB->Ready().size();
    std::shared_ptr<TcpConnection> outbound = a.Connect("::1", b.TcpPort(), 0);
    if (!outbound || !WaitUntil([&] { return eventsB->Ready().size() > before; })) return {};
    return {outbound, eventsB->Ready().back()};
  }

  // A raw client connection to B that sees every frame, probe answers included.
  std::shared_ptr<TcpConnection> RawClientOfB() {
    auto client = std::make_shared<TcpConnection>(nullptr);
    client->SetListener(rawEvents);
    if (!client->Connect("::1", b.TcpPort(), 5000, 0) || !client->BeginReceiving()) return {};
    return client;
  }

  std::shared_ptr<RecordingNetworkListener> eventsA = std::make_shared<RecordingNetworkListener>();
  std::shared_ptr<RecordingNetworkListener> eventsB = std::make_shared<RecordingNetworkListener>();
  std::shared_ptr<Testing::RecordingConnectionListener> rawEvents =
      std::make_shared<Testing::RecordingConnectionListener>();
  NetworkManager a{nullptr};
  NetworkManager b{nullptr};
};

TEST_F(TwoManagersTest, FramesCrossBothWaysAndEachSideLearnsOfTheConnectionFirst) {
  // B's listener is told of the connection only once A's first frame is on its way: that frame
  // must still come after the ready event.
  std::atomic<bool> sent = false;
  eventsB->onReady = [&](const std::shared_ptr<TcpConnection>&) {
    WaitUntil([&] { return sent.load(); });
  };
  std::shared_ptr<TcpConnection> outbound = a.Connect("::1", b.TcpPort(), 0);
  ASSERT_TRUE(outbound);
  ASSERT_TRUE(outbound->Send(RawPacket(FourCC("HELO"), Bytes{1, 2, 3})));
  sent = true;
  ASSERT_TRUE(eventsB->WaitFor(Kind::kPacket, 1));
  const std::shared_ptr<TcpConnection> inbound = eventsB->Ready().at(0);
  ASSERT_TRUE(inbound->Send(RawPacket(FourCC("BACK"), Bytes(100'000, 4))));
  ASSERT_TRUE(eventsA->WaitFor(Kind::kPacket, 1));

  const auto seenByB = eventsB->Events();
  ASSERT_EQ(seenByB.size(), 2u);
  EXPECT_EQ(seenByB[0].kind, Kind::kReady);
  EXPECT_EQ(seenByB[1].connection, inbound.get());
  EXPECT_EQ(seenByB[1].type, FourCC("HELO"));
  EXPECT_EQ(seenByB[1].payload, (Bytes{1, 2, 3}));
  const auto seenByA = eventsA->Events();
  ASSERT_EQ(seenByA.size(), 2u);
  EXPECT_EQ(seenByA[0].kind, Kind::kReady);
  EXPECT_EQ(seenByA[0].connection, outbound.get()) << "Connect gives what it reported";
  EXPECT_EQ(seenByA[1].type, FourCC("BACK"));
  EXPECT_EQ(seenByA[1].payload, Bytes(100'000, 4));
  EXPECT_EQ(outbound->PeerPublicKeySha256(), inbound->LocalPublicKeySha256());
  EXPECT_EQ(outbound->EndpointPort(), b.TcpPort());
}

TEST_F(TwoManagersTest, DisconnectAndStopCloseWithoutReportingTheirOwnCloses) {
  Testing::CapturedLog log;
  const auto first = ConnectAToB();
  ASSERT_TRUE(first.first);
  a.Disconnect(first.first);
  ASSERT_TRUE(eventsB->WaitFor(Kind::kClosed, 1)) << "B sees its peer go";
  EXPECT_EQ(eventsB->EventsOf(Kind::kClosed)[0].connection, first.second.get());

  const auto second = ConnectAToB();
  ASSERT_TRUE(second.first);
  b.Stop();
  ASSERT_TRUE(eventsA->WaitFor(Kind::kClosed, 1)) << "A sees its peer go";
  EXPECT_EQ(eventsA->EventsOf(Kind::kClosed)[0].connection, second.first.get());
  EXPECT_EQ(eventsB->Count(Kind::kClosed), 1u) << "Stop reports no close of its own";
  a.Stop();
  EXPECT_EQ(eventsA->Count(Kind::kClosed), 1u) << "Disconnect reports no close of its own";
  EXPECT_EQ(eventsA->Count(Kind::kError) + eventsB->Count(Kind::kError), 0u);

  const std::string text = log.Text();
  EXPECT_NE(text.find("tcp disconnected endpoint=" + Endpoint(*first.second)), std::string::npos)
      << text;
  EXPECT_NE(text.find("network closing connections count=1"), std::string::npos)
      << "B closed the second connection\n"
      << text;
  EXPECT_NE(text.find("network closing connections count=0"), std::string::npos)
      << "A's list lost both: one by Disconnect, one by its close\n"
      << text;
}

TEST_F(TwoManagersTest, ProbeFramesOnALiveConnectionAreAnsweredOrDroppedThere) {
  const std::shared_ptr<TcpConnection> client = RawClientOfB();
  ASSERT_TRUE(client);
  ASSERT_TRUE(eventsB->WaitFor(Kind::kReady, 1));
  const std::string endpoint = Endpoint(*eventsB->Ready()[0]);
  Testing::CapturedLog log;
  const Bytes legacyPing = EncodeProbeMessage(3, "any-instance-at-all");
  const std::vector<Testing::ReceivedFrame> sent = {
      {kProbeRequestType, EncodeProbeMessage(1, "someone-else")},
      {kProbeRequestType, Bytes{1, 2, 3}},
      {kLegacyPingType, Bytes{9}},
      {kProbeResponseType, EncodeProbeMessage(2, kIdB)},
      {kLegacyPingType, legacyPing},
      {kProbeRequestType, EncodeProbeMessage(4, kIdB)},
      {FourCC("DATA"), Bytes{7}},
  };
  for (const auto& frame : sent)
    ASSERT_TRUE(client->Send(RawPacket(frame.type, Bytes(frame.payload))));
  // B handles a connection's frames in order, so once DATA is through nothing else is coming.
  ASSERT_TRUE(eventsB->WaitFor(Kind::kPacket, 1));
  ASSERT_TRUE(rawEvents->WaitForFrames(2));

  const auto answers = rawEvents->Frames();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].type, kLegacyPingType);
  EXPECT_EQ(answers[0].payload, legacyPing) << "echoed unchanged, whatever it names";
  EXPECT_EQ(answers[1].type, kProbeResponseType);
  EXPECT_EQ(answers[1].payload, EncodeProbeMessage(4, kIdB));
  const auto passedOn = eventsB->EventsOf(Kind::kPacket);
  ASSERT_EQ(passedOn.size(), 1u) << "only the ordinary frame reaches the listener";
  EXPECT_EQ(passedOn[0].type, FourCC("DATA"));
  EXPECT_TRUE(client->IsOpen()) << "ignored frames leave the connection open";

  const std::string text = log.Text();
  for (const std::string& line : std::vector<std::string>{
           "discovery probe request ignored endpoint=" + endpoint + " localId=" + kIdB +
               " parsed=YES requestId=someone-else",
           "discovery probe request ignored endpoint=" + endpoint + " localId=" + kIdB +
               " parsed=NO requestId=\r\n",
           "discovery legacy ping ignored malformed endpoint=" + endpoint,
           "discovery probe response received by main connection endpoint=" + endpoint,
           "discovery legacy ping echoed endpoint=" + endpoint + " instanceId=any-instance-at-all",
           "discovery probe response sent endpoint=" + endpoint + " instanceId=" + kIdB}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

TEST_F(TwoManagersTest, AProbeRequestIsIgnoredWhileTheLocalIdIsUnknown) {
  ASSERT_TRUE(b.Initialize({"", 0, true}));
  const std::shared_ptr<TcpConnection> client = RawClientOfB();
  ASSERT_TRUE(client);
  Testing::CapturedLog log;
  ASSERT_TRUE(client->Send(RawPacket(kProbeRequestType, EncodeProbeMessage(1, kIdB))));
  ASSERT_TRUE(client->Send(RawPacket(FourCC("DATA"))));
  ASSERT_TRUE(eventsB->WaitFor(Kind::kPacket, 1));
  EXPECT_EQ(rawEvents->FrameCount(), 0u);
  EXPECT_NE(log.Text().find(std::string(" localId= parsed=YES requestId=") + kIdB),
            std::string::npos);
}

TEST_F(TwoManagersTest, AListenerThatDisconnectsWhenToldOfTheConnectionHearsNothingMore) {
  eventsB->onReady = [&](const std::shared_ptr<TcpConnection>& connection) {
    b.Disconnect(connection);
  };
  const std::shared_ptr<TcpConnection> outbound = a.Connect("::1", b.TcpPort(), 0);
  ASSERT_TRUE(outbound);
  outbound->Send(RawPacket(FourCC("HELO")));
  ASSERT_TRUE(eventsA->WaitFor(Kind::kClosed, 1));
  const auto seenByB = eventsB->Events();
  ASSERT_EQ(seenByB.size(), 1u) << "no packet, no close after the ready event";
  EXPECT_EQ(seenByB[0].kind, Kind::kReady);
  EXPECT_FALSE(eventsB->Ready()[0]->IsOpen());
  Testing::CapturedLog log;
  b.Stop();
  EXPECT_NE(log.Text().find("network closing connections count=0"), std::string::npos);
}

TEST_F(TwoManagersTest, BadInputOnThePeerPortLeavesItServingWithoutLeaks) {
  const std::size_t fdsBefore = Quillbay::Testing::OpenDescriptorCount();
  const std::size_t threadsBefore = Quillbay::Testing::ThreadCount();
  const std::uint16_t port = b.TcpPort();
  const auto sendAndWait = [&](const Bytes& bytes, bool thenShutdown) {
    Testing::ScopedSocket client = Testing::Connect(port);
    if (!client.Valid()) return false;
    if (!bytes.empty()) SendProbeBytes(client.Get(), bytes);
    if (thenShutdown) Testing::ShutdownSend(client.Get());
    return Testing::PeerCloses(client.Get());
  };

  std::mt19937 random(4);
  for (int i = 0; i < 64; ++i) {
    Bytes bytes(1 + random() % 512);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    if (i % 3 == 0) bytes[0] = 0x16;  // Garbage that starts like TLS.
    if (i % 3 == 1) bytes[0] = 0x00;  // Garbage that starts like a probe.
    ASSERT_TRUE(sendAndWait(bytes, true)) << "random input " << i;
  }
  Bytes tooShort(8 + 20, 0);
  WriteBigEndian32(tooShort.data(), 28);
  WriteBigEndian32(tooShort.data() + 4, kProbeRequestType);
  Bytes tooLong(8 + 277, 0);
  WriteBigEndian32(tooLong.data(), 285);
  WriteBigEndian32(tooLong.data() + 4, kProbeRequestType);
  const Bytes request = EncodeProbeFrame(kProbeRequestType, 1, kIdB);
  const Bytes half(request.begin(), request.begin() + static_cast<long>(request.size() / 2));
  ASSERT_TRUE(sendAndWait(tooShort, false)) << "probe frame of 28 bytes";
  ASSERT_TRUE(sendAndWait(tooLong, false)) << "probe frame of 285 bytes";
  ASSERT_TRUE(sendAndWait(half, true)) << "a request that stops halfway and closes";
  ASSERT_TRUE(sendAndWait(half, false)) << "a request that stops halfway and stays silent";

  for (int i = 0; i < 2000; ++i) {
    Testing::ScopedSocket client = Testing::Connect(port);
    ASSERT_TRUE(client.Valid()) << "cycle " << i;
    if (i % 2 == 1) {
      const char first = (i % 4 == 1) ? 0x16 : 0x00;
      send(client.Get(), &first, 1, MSG_NOSIGNAL);
    }
  }

  // The cycles' connections may still wait in the listen queue, and a probe behind them can
  // meet sixteen tasks in progress and be turned away; once one is answered, the queue ahead
  // of it has been served.
  const Bytes answer = EncodeProbeFrame(kProbeResponseType, 1, kIdB);
  ASSERT_TRUE(WaitUntil([&] {
    Testing::ScopedSocket prober = Testing::Connect(port);
    return prober.Valid() && SendProbeBytes(prober.Get(), request) &&
           Testing::ReceiveUntilClosed(prober.Get()) == answer;
  })) << "the server answers probes again";

  // Every task and its socket is gone once the last one ends; then it serves as before.
  const auto nothingLeft = [&] {
    return WaitUntil([&] {
      return Quillbay::Testing::ThreadCount() <= threadsBefore &&
             Quillbay::Testing::OpenDescriptorCount() <= fdsBefore;
    });
  };
  EXPECT_TRUE(nothingLeft()) << Quillbay::Testing::ThreadCount() << " threads (" << threadsBefore
                             << " before), " << Quillbay::Testing::OpenDescriptorCount()
                             << " descriptors (" << fdsBefore << " before)";
  const auto pair = ConnectAToB();
  ASSERT_TRUE(pair.first);
  ASSERT_TRUE(pair.first->Send(RawPacket(FourCC("HELO"))));
  ASSERT_TRUE(eventsB->WaitFor(Kind::kPacket, 1));
  a.Disconnect(pair.first);
  ASSERT_TRUE(eventsB->WaitFor(Kind::kClosed, 1));
  EXPECT_EQ(eventsB->Count(Kind::kNetworkError), 0u);
  EXPECT_TRUE(nothingLeft()) << "the receive threads and sockets of the connection are gone too";
}

TEST(NetworkManagerFailureTest, InitializeReportsAnUnavailableIdentityAndABusyPort) {
  Testing::UseTestTlsIdentity();
  auto events = std::make_shared<RecordingNetworkListener>();
  NetworkManager first(nullptr);
  ASSERT_TRUE(first.Initialize({kIdA, 0, true}));
  NetworkManager second(nullptr);
  second.SetListener(events);
  Testing::CapturedLog log;
  EXPECT_FALSE(second.Initialize({kIdB, first.TcpPort(), true}));
  EXPECT_EQ(second.TcpPort(), 0);

  // The identity's folder cannot be made below a plain file.
  const Quillbay::Testing::TempFolder temp;
  std::ofstream(temp / "file") << "x";
  SetTlsIdentityFolderForTesting(temp / "file" / "identity");
  EXPECT_FALSE(second.Initialize({kIdB, 0, true}));
  static const Quillbay::Testing::TempFolder fresh;  // Lives as long as the process.
  SetTlsIdentityFolderForTesting(fresh.Path());

  const auto errors = events->EventsOf(Kind::kNetworkError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].message, FormatWinsockError("Failed to bind IPv6 TCP server", WSAEADDRINUSE));
  EXPECT_FALSE(errors[1].message.empty());
  const std::string text = log.Text();
  EXPECT_NE(text.find("initialize network failed: TCP server did not start"), std::string::npos)
      << text;
  EXPECT_NE(text.find("initialize network failed: TLS identity unavailable error=\"" +
                      errors[1].message + "\""),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("network ready"), std::string::npos) << text;
}

}  // namespace
}  // namespace Quillbay::Network
