// The TLS socket over loopback on the host build, both roles in one process. Interop with the
// Schannel build and with a stock OpenSSL client is in tls_interop_posix_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "network/tls/tls_identity.h"
#include "network/tls/tls_socket.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/network/support/tls_record_relay.h"
#include "tests/network/support/tls_test_identity.h"

namespace Quillbay::Network {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Testing::ScopedSocket;

constexpr std::uint32_t kHangGuardMs = 10'000;

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// Both handshakes at once, the server on a thread of its own.
::testing::AssertionResult HandshakeBoth(SocketHandle clientSocket, TlsSocket& client,
                                         SocketHandle serverSocket, TlsSocket& server) {
  std::string serverError;
  bool serverOk = false;
  std::thread serverThread([&] { serverOk = server.Handshake(serverSocket, true, serverError); });
  std::string clientError;
  const bool clientOk = client.Handshake(clientSocket, false, clientError);
  if (!clientOk) ShutdownSocket(clientSocket);  // The server must not wait for it.
  serverThread.join();
  if (clientOk && serverOk) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "client: \"" << clientError << "\" server: \"" << serverError << "\"";
}

class TlsSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { Testing::UseTestTlsIdentity(); }

  // Connects a client to `port` and accepts it on `listener`, with hang-guard time-outs.
  void ConnectThrough(const Testing::Listener& listener, std::uint16_t port) {
    clientSocket = Testing::Connect(port);
    ASSERT_TRUE(clientSocket.Valid());
    serverSocket = listener.Accept();
    ASSERT_TRUE(serverSocket.Valid());
    for (const SocketHandle socket : {clientSocket.Get(), serverSocket.Get()}) {
      SetReceiveTimeoutMs(socket, kHangGuardMs);
      SetSendTimeoutMs(socket, kHangGuardMs);
    }
  }

  void HandshakeDirect() {
    ConnectThrough(serverListener, serverListener.Port());
    ASSERT_TRUE(HandshakeBoth(clientSocket.Get(), client, serverSocket.Get(), server));
  }

  Testing::Listener serverListener;
  ScopedSocket clientSocket;
  ScopedSocket serverSocket;
  TlsSocket client;
  TlsSocket server;
};

// The tests that hold in both ways of carrying records: one thread doing everything, and
// sealing and opening beside the socket's I/O (PipelineRecords).
class TlsSocketModesTest : public TlsSocketTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Switches both ends to the mode under test, after their handshake.
  void Mode(TlsSocket& one, TlsSocket& other) {
    if (!GetParam()) return;
    one.PipelineRecords();
    other.PipelineRecords();
  }
};

INSTANTIATE_TEST_SUITE_P(Modes, TlsSocketModesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Pipelined" : "Direct";
                         });

TEST_F(TlsSocketTest, HandshakeInBothRolesReportsTheIdentityKeys) {
  HandshakeDirect();
  std::string error;
  ASSERT_TRUE(EnsureTlsIdentity(error)) << error;
  const Sha256Digest identity = *TlsIdentityKeySha256();
  EXPECT_NE(identity, Sha256Digest{});
  // One process, one identity: every key seen on either side is that identity's.
  EXPECT_EQ(client.LocalPublicKeySha256(), identity);
  EXPECT_EQ(server.LocalPublicKeySha256(), identity);
  EXPECT_EQ(client.PeerPublicKeySha256(), server.LocalPublicKeySha256());
  EXPECT_EQ(server.PeerPublicKeySha256(), client.LocalPublicKeySha256());
}

TEST_P(TlsSocketModesTest, BytesCrossBothWaysIntact) {
  HandshakeDirect();
  Mode(client, server);
  const Bytes up = Pattern(300'000, 1), down = Pattern(70'001, 2);
  std::string error;
  std::thread sender([&] {
    std::string sendError;
    EXPECT_TRUE(client.Send(up.data(), up.size(), sendError, {}, {})) << sendError;
  });
  Bytes received(up.size());
  EXPECT_TRUE(server.Receive(received.data(), received.size(), error, {}, {})) << error;
  sender.join();
  EXPECT_EQ(received, up);

  ASSERT_TRUE(server.Send(down.data(), down.size(), error, {}, {})) << error;
  received.assign(down.size(), 0);
  EXPECT_TRUE(client.Receive(received.data(), received.size(), error, {}, {})) << error;
  EXPECT_EQ(received, down);
}

// Sends of many batches, both ways at once, with small ones between them from a second sender:
// every byte arrives in order, each send whole, and every record is noted once it is written.
TEST_P(TlsSocketModesTest, LongSendsBothWaysArriveWholeAndInOrder) {
  HandshakeDirect();
  Mode(client, server);
  const std::size_t record = client.MaxRecordPlaintext();
  const std::vector<Bytes> sends = {Pattern(3 * 1024 * 1024 + 5, 7), Pattern(100, 8),
                                    Pattern(1024 * 1024, 9), Pattern(record * 40 + 1, 10)};
  const auto records = [&](std::size_t bytes) {
    return static_cast<int>((bytes + record - 1) / record);
  };
  const auto sendAll = [&](TlsSocket& from, int& noted) {
    for (const Bytes& bytes : sends) {
      std::string error;
      EXPECT_TRUE(from.Send(bytes.data(), bytes.size(), error, {}, [&] { ++noted; })) << error;
    }
  };
  const auto receiveAll = [&](TlsSocket& at) {
    for (const Bytes& expected : sends) {
      // In reads of odd sizes, so that reads end inside records.
      Bytes received(expected.size());
      for (std::size_t done = 0; done < received.size();) {
        const std::size_t piece = std::min<std::size_t>(received.size() - done, 70'001);
        std::string error;
        ASSERT_TRUE(at.Receive(received.data() + done, piece, error, {}, {})) << error;
        done += piece;
      }
      EXPECT_TRUE(received == expected) << expected.size() << " bytes";
    }
  };
  int clientNoted = 0, serverNoted = 0;
  std::thread up([&] { sendAll(client, clientNoted); });
  std::thread down([&] { sendAll(server, serverNoted); });
  std::thread downReader([&] { receiveAll(client); });
  receiveAll(server);
  up.join();
  down.join();
  downReader.join();
  int expected = 0;
  for (const Bytes& bytes : sends) expected += records(bytes.size());
  EXPECT_EQ(clientNoted, expected);
  EXPECT_EQ(serverNoted, expected);
}

// Sealing beside the socket changes no record: a long send makes the records it makes without.
TEST_P(TlsSocketModesTest, ALongSendMakesFullRecordsAndOneForTheRest) {
  const Testing::TlsRecordRelay relay(serverListener.Port());
  ConnectThrough(serverListener, relay.Port());
  ASSERT_TRUE(HandshakeBoth(clientSocket.Get(), client, serverSocket.Get(), server));
  Mode(client, server);
  const std::size_t record = client.MaxRecordPlaintext();
  const Bytes bytes = Pattern(record * 40 + 7, 11);
  std::string error;
  ASSERT_TRUE(client.Send(bytes.data(), bytes.size(), error, {}, {})) << error;
  Bytes received(bytes.size());
  ASSERT_TRUE(server.Receive(received.data(), received.size(), error, {}, {})) << error;
  EXPECT_TRUE(received == bytes);
  const std::vector<std::size_t> records = relay.ClientRecords();
  ASSERT_EQ(records.size(), 41u);
  for (std::size_t i = 1; i < 40; ++i) EXPECT_EQ(records[i], records[0]) << "record " << i;
  EXPECT_LT(records[40], records[0]);
}

TEST_F(TlsSocketTest, EmptyCallsSucceedAndUnestablishedOnesFail) {
  std::string error;
  TlsSocket fresh;
  std::uint8_t byte = 0;
  EXPECT_TRUE(fresh.Send(&byte, 0, error, {}, {}));
  EXPECT_TRUE(fresh.Receive(&byte, 0, error, {}, {}));
  EXPECT_FALSE(fresh.Send(&byte, 1, error, {}, {}));
  EXPECT_EQ(error, "TLS session not established");
  error.clear();
  EXPECT_FALSE(fresh.Receive(&byte, 1, error, {}, {}));
  EXPECT_EQ(error, "TLS session not established");
  EXPECT_EQ(fresh.MaxRecordPlaintext(), 0u);
}

// Two records of 4 and 6 bytes fill one Receive of 10, with one activity call per record.
TEST_F(TlsSocketTest, ReceiveJoinsRecordsAndNotesEachPiece) {
  const Testing::TlsRecordRelay relay(serverListener.Port());
  ConnectThrough(serverListener, relay.Port());
  ASSERT_TRUE(HandshakeBoth(clientSocket.Get(), client, serverSocket.Get(), server));
  const Bytes bytes = Pattern(10, 3);
  std::string error;
  ASSERT_TRUE(server.Send(bytes.data(), 4, error, {}, {})) << error;
  ASSERT_TRUE(server.Send(bytes.data() + 4, 6, error, {}, {})) << error;

  Bytes received(10);
  int activity = 0;
  ASSERT_TRUE(client.Receive(received.data(), received.size(), error, {}, [&] { ++activity; }))
      << error;
  EXPECT_EQ(received, bytes);
  EXPECT_EQ(activity, 2);
  EXPECT_EQ(relay.ServerRecords().size(), 2u);
}

TEST_F(TlsSocketTest, OneByteMoreThanARecordHoldsMakesTwoRecords) {
  const Testing::TlsRecordRelay relay(serverListener.Port());
  ConnectThrough(serverListener, relay.Port());
  ASSERT_TRUE(HandshakeBoth(clientSocket.Get(), client, serverSocket.Get(), server));
  ASSERT_GT(client.MaxRecordPlaintext(), 0u);
  const Bytes bytes = Pattern(client.MaxRecordPlaintext() + 1, 4);
  std::string error;
  int sentRecords = 0;
  ASSERT_TRUE(client.Send(bytes.data(), bytes.size(), error, {}, [&] { ++sentRecords; })) << error;
  Bytes received(bytes.size());
  ASSERT_TRUE(server.Receive(received.data(), received.size(), error, {}, {})) << error;
  EXPECT_EQ(received, bytes);
  EXPECT_EQ(sentRecords, 2);
  const std::vector<std::size_t> records = relay.ClientRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_GT(records[0], records[1]) << "a full record, then one carrying the last byte";
}

// A frame header and its payload sent as two parts make the records the joined bytes make,
// wherever the split falls: what a peer sees does not depend on how we hold the bytes.
TEST_F(TlsSocketTest, TwoPartsMakeTheRecordsOfTheJoinedBytes) {
  const Testing::TlsRecordRelay relay(serverListener.Port());
  ConnectThrough(serverListener, relay.Port());
  ASSERT_TRUE(HandshakeBoth(clientSocket.Get(), client, serverSocket.Get(), server));
  const std::size_t record = client.MaxRecordPlaintext();
  const Bytes bytes = Pattern(2 * record + 3, 5);
  const std::span<const std::uint8_t> all(bytes);
  std::string error;
  ASSERT_TRUE(client.Send(bytes.data(), bytes.size(), error, {}, {})) << error;
  const std::size_t splits[] = {0, 8, record - 1, record, record + 1, bytes.size()};
  for (const std::size_t split : splits) {
    SCOPED_TRACE(split);
    int sentRecords = 0;
    ASSERT_TRUE(client.Send(all.first(split), all.subspan(split), error, {}, [&] {
      ++sentRecords;
    })) << error;
    EXPECT_EQ(sentRecords, 3) << "one activity call per record";
  }
  for (std::size_t i = 0; i <= std::size(splits); ++i) {
    Bytes received(bytes.size());
    ASSERT_TRUE(server.Receive(received.data(), received.size(), error, {}, {})) << error;
    EXPECT_EQ(received, bytes) << "send " << i;
  }
  const std::vector<std::size_t> records = relay.ClientRecords();
  ASSERT_EQ(records.size(), 3 * (std::size(splits) + 1));
  for (std::size_t i = 3; i < records.size(); ++i) {
    EXPECT_EQ(records[i], records[i % 3]) << "record " << i;
  }
}

// A TCP close under the TLS layer is an orderly close (no message), even inside a record.
TEST_P(TlsSocketModesTest, PeerTcpCloseIsAClosedConnectionNotAFailure) {
  struct Case {
    const char* why;
    std::size_t recordBytesBeforeClose;
  };
  for (const Case c : {Case{"between records", 0}, Case{"inside a record", 3}}) {
    SCOPED_TRACE(c.why);
    ConnectThrough(serverListener, serverListener.Port());
    TlsSocket sender, receiver;
    ASSERT_TRUE(HandshakeBoth(clientSocket.Get(), receiver, serverSocket.Get(), sender));
    // Only the receiver: the sender's socket is closed under it below.
    if (GetParam()) receiver.PipelineRecords();
    // What was sent before the close is still handed out first.
    const Bytes before = Pattern(200'000, 12);
    std::string sendError;
    ASSERT_TRUE(sender.Send(before.data(), before.size(), sendError, {}, {})) << sendError;
    if (c.recordBytesBeforeClose > 0) {
      const Bytes partialRecord = {23, 3, 3, 0, 40};  // Announces 40 bytes, sends none.
      ASSERT_EQ(send(serverSocket.Get(), reinterpret_cast<const char*>(partialRecord.data()),
                     static_cast<int>(c.recordBytesBeforeClose), MSG_NOSIGNAL),
                static_cast<int>(c.recordBytesBeforeClose));
    }
    serverSocket.Close();
    Bytes received(before.size());
    std::string error = "untouched";
    ASSERT_TRUE(receiver.Receive(received.data(), received.size(), error, {}, {})) << error;
    EXPECT_TRUE(received == before);
    std::uint8_t byte = 0;
    EXPECT_FALSE(receiver.Receive(&byte, 1, error, {}, {}));
    EXPECT_EQ(error, "");
  }
}

TEST_P(TlsSocketModesTest, DamagedRecordIsAFailureWithAReason) {
  const Testing::TlsRecordRelay relay(serverListener.Port(), /*truncateFirstClientRecord=*/true);
  ConnectThrough(serverListener, relay.Port());
  ASSERT_TRUE(HandshakeBoth(clientSocket.Get(), client, serverSocket.Get(), server));
  Mode(client, server);
  const Bytes bytes = Pattern(100, 5);
  std::string error;
  ASSERT_TRUE(client.Send(bytes.data(), bytes.size(), error, {}, {})) << error;
  Bytes received(bytes.size());
  EXPECT_FALSE(server.Receive(received.data(), received.size(), error, {}, {}));
  EXPECT_NE(error, "");
}

TEST_F(TlsSocketTest, ServerHandshakeRefusesWhatIsNotATlsClient) {
  struct Case {
    const char* why;
    Bytes bytes;
    bool failure;  // Otherwise a closed connection: no message.
  };
  const Case cases[] = {
      {"text instead of a hello",
       Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n', '\r',
             '\n'},
       true},
      {"a handshake record of junk", Bytes{0x16, 0x03, 0x01, 0x00, 0x04, 0xde, 0xad, 0xbe, 0xef},
       true},
      {"a hello cut short, then close", Bytes{0x16, 0x03, 0x01, 0x02, 0x00, 0x01}, false},
      {"nothing, then close", Bytes{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ConnectThrough(serverListener, serverListener.Port());
    if (!c.bytes.empty()) {
      ASSERT_EQ(send(clientSocket.Get(), reinterpret_cast<const char*>(c.bytes.data()),
                     static_cast<int>(c.bytes.size()), MSG_NOSIGNAL),
                static_cast<int>(c.bytes.size()));
    }
    Testing::ShutdownSend(clientSocket.Get());
    TlsSocket handshaking;
    std::string error = "untouched";
    EXPECT_FALSE(handshaking.Handshake(serverSocket.Get(), true, error));
    if (c.failure) {
      EXPECT_NE(error, "");
      EXPECT_NE(error, "untouched");
    } else {
      EXPECT_EQ(error, "");
    }
  }
}

// The handshake passes no keepWaiting: a silent peer fails it with the Winsock time-out code.
TEST_F(TlsSocketTest, SilentPeerTimesTheHandshakeOut) {
  ConnectThrough(serverListener, serverListener.Port());
  SetReceiveTimeoutMs(serverSocket.Get(), 50);
  std::string error;
  EXPECT_FALSE(server.Handshake(serverSocket.Get(), true, error));
  EXPECT_EQ(error, "TLS socket receive failed winError=10060");
}

TEST_F(TlsSocketTest, KeepWaitingDecidesWhetherATimeOutIsRetried) {
  HandshakeDirect();
  SetReceiveTimeoutMs(clientSocket.Get(), 20);
  std::string error;
  std::uint8_t byte = 0;
  int asked = 0;
  EXPECT_FALSE(client.Receive(&byte, 1, error, [&] { return ++asked < 3; }, {}));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(error, "TLS socket receive failed winError=10060");

  // The peer's byte arrives only after the second time-out; the reader is still waiting.
  asked = 0;
  const std::uint8_t sent = 0x5A;
  const auto sendOnSecondAsk = [&] {
    std::string sendError;
    if (++asked == 2) {
      EXPECT_TRUE(server.Send(&sent, 1, sendError, {}, {})) << sendError;
    }
    return true;
  };
  EXPECT_TRUE(client.Receive(&byte, 1, error, sendOnSecondAsk, {})) << error;
  EXPECT_EQ(byte, sent);
}

// Part of a record may be on the wire after a failed send, so nothing more may follow it.
TEST_P(TlsSocketModesTest, SendAfterAFailedSendFailsAtOnce) {
  HandshakeDirect();
  // The server end's read-ahead would read; this peer reads nothing.
  if (GetParam()) client.PipelineRecords();
  SetSendTimeoutMs(clientSocket.Get(), 50);
  const Bytes chunk = Pattern(1 << 20, 6);
  std::string error;
  // The server reads nothing, so the socket buffers fill and a send times out.
  for (int i = 0; i < 256 && client.Send(chunk.data(), chunk.size(), error, {}, {}); ++i) {
  }
  ASSERT_EQ(error, "TLS socket send failed winError=10060");

  // Drain everything the server's socket got; the next send must fail all the same.
  std::atomic<bool> draining{true};
  std::thread drain([&] {
    char sink[65'536];
    while (draining && recv(serverSocket.Get(), sink, sizeof sink, 0) > 0) {
    }
  });
  const std::uint8_t byte = 1;
  EXPECT_FALSE(client.Send(&byte, 1, error, {}, {}));
  EXPECT_EQ(error, "TLS session unusable after a failed send");
  draining = false;
  ShutdownSocket(serverSocket.Get());
  drain.join();
}

}  // namespace
}  // namespace Quillbay::Network
