// Our TLS against TLS that is not the host build's own: the windows build's Schannel client
// (run under Wine) and a stock `openssl s_client`, each against a server in this process. Key
// hashes are checked by a road of their own: the client's report, or the openssl tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "network/base/byte_order.h"
#include "network/framing/four_cc.h"
#include "network/network_manager.h"
#include "network/probe/probe_socket.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "network/tcp/tcp_connection.h"
#include "network/tls/tls_socket.h"
#include "tests/network/support/captured_log.h"
#include "tests/network/support/child_process_posix.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/network/support/recording_connection_listener.h"
#include "tests/network/support/recording_network_listener.h"
#include "tests/network/support/tls_record_relay.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/name_value_lines.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Network {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Quillbay::Testing::TempFolder;
using Testing::ChildProcess;
using Testing::ScopedSocket;

// A cold Wine start takes seconds; these only guard against a hang.
constexpr std::int64_t kAcceptGuardMs = 120'000;
// Limits a single blocking read or write on a socket these tests hold, so a peer that connects and
// then stalls ends in a failed call.
constexpr std::uint32_t kSocketGuardMs = 60'000;
// Limits the wait for a child to end; a client that stays blocked shows up as a failed exit check.
constexpr auto kExitGuard = std::chrono::seconds(120);

// Two lower-case digits a byte, the form in which the client prints its keys, so digests can be
// compared with its output as text. A byte of 10 gives "0a", keeping its leading zero.
std::string Hex(const Sha256Digest& digest) {
  std::string text;
  for (const std::uint8_t byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// Waits for a connection before calling accept, which would otherwise block without limit. A
// time-out returns an empty socket, so callers check Valid() and can show the child's output as
// the likely reason.
ScopedSocket AcceptWithin(const Testing::Listener& listener, std::int64_t limitMs) {
  if (WaitForSocket(listener.Get(), false, limitMs) != SocketWait::kReady) return {};
  ScopedSocket accepted(accept(listener.Get(), nullptr, nullptr));
  SetReceiveTimeoutMs(accepted.Get(), kSocketGuardMs);
  SetSendTimeoutMs(accepted.Get(), kSocketGuardMs);
  return accepted;
}

// The identity key of a PEM certificate as the openssl tool sees it: its RSA public key in
// DER, hashed.
std::optional<Sha256Digest> KeyDigestByOpenSsl(const std::filesystem::path& certificate) {
  // Both steps write their result beside the certificate, so its folder must be writable.
  const std::string publicKey = certificate.string() + ".pub.pem";
  const std::string der = certificate.string() + ".pub.der";
  // The first command writes the public key in its general PEM wrapper; the second strips that
  // down to the bare RSA key in DER. Hashing the wrapped form would give another digest. The
  // second runs only if the first exits with 0.
  if (Testing::RunToEnd({"openssl", "x509", "-in", certificate.string(), "-pubkey", "-noout",
                         "-out", publicKey}) != 0 ||
      Testing::RunToEnd({"openssl", "rsa", "-pubin", "-in", publicKey, "-RSAPublicKey_out",
                         "-outform", "DER", "-out", der}) != 0) {
    return std::nullopt;
  }
  const std::string bytes = Quillbay::Testing::ReadWholeFile(der);
  Sha256Digest digest{};
  // A missing or empty result gives no digest, and an empty optional never equals one, so the
  // caller's comparison fails instead of passing on a hash of nothing.
  if (bytes.empty() ||
      !ComputeSha256(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), digest)) {
    return std::nullopt;
  }
  return digest;
}

// Each test starts the Windows client in a mode named on its command line and plays the server
// here. The client prints what it saw as name and value lines, and the test compares these with
// its own view once the client has exited.
class WindowsInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Testing::UseTestTlsIdentity();
    // The client comes from another build, so its absence skips the tests; a skip in SetUp also
    // keeps the test body from running.
    if (!std::filesystem::exists(QUILLBAY_INTEROP_CLIENT)) {
      GTEST_SKIP() << QUILLBAY_INTEROP_CLIENT
                   << " is missing: build the windows preset first to test "
                   << "the Schannel client against this build's server";
    }
  }

  std::unique_ptr<ChildProcess> StartClient(const std::string& mode, std::uint16_t port) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{QUILLBAY_WINE_RUN, QUILLBAY_WINE_PREFIX, QUILLBAY_INTEROP_CLIENT,
                                 mode, std::to_string(port)});
  }

  // Runs the client in `mode` and serves it with a receiving server connection, into `server`.
  void ServeClient(const std::string& mode) {
    client = StartClient(mode, listener.Port());
    ASSERT_TRUE(client->Started());
    ScopedSocket accepted = AcceptWithin(listener, kAcceptGuardMs);
    ASSERT_TRUE(accepted.Valid()) << client->Output();
    // The listener is in place before receiving begins, so the first frame or a disconnect cannot
    // arrive with nobody recording it.
    server->SetListener(events);
    ASSERT_TRUE(server->Start(accepted.Get(), "::1", 0, true)) << client->Output();
    // Given up only once Start has succeeded: from then on the connection holds the handle, and
    // closing it here too would end the connection. Until then a failed assertion still closes it.
    accepted.Release();
    ASSERT_TRUE(server->BeginReceiving());
  }

  const Testing::Listener listener;
  std::unique_ptr<ChildProcess> client;
  std::shared_ptr<Testing::RecordingConnectionListener> events =
      std::make_shared<Testing::RecordingConnectionListener>();
  std::shared_ptr<TcpConnection> server = std::make_shared<TcpConnection>(nullptr);
};

TEST_F(WindowsInteropTest, SchannelConnectionExchangesFramesWithTheHostServer) {
  ServeClient("connection");
  // What is local here is the peer's key for the client, so the checks on its output are crossed:
  // its "local" must be clientKey and its "peer" serverKey.
  const Sha256Digest serverKey = server->LocalPublicKeySha256();
  const Sha256Digest clientKey = server->PeerPublicKeySha256();

  // Larger than the 16,384 bytes a TLS record can carry, so this frame needs at least 19 records.
  // The pattern makes misplaced bytes visible: byte 9 is 279 cut to 8 bits, 23.
  Bytes bulk(300'000);
  for (std::size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<std::uint8_t>(i * 31);
  // An empty payload, one that fits in a record and one that spans many. Order matters, since the
  // echoes are compared by index.
  const std::vector<Testing::ReceivedFrame> frames = {
      {FourCC("PING"), {}},
      {FourCC("CLIP"), Bytes{0, 0, 0, 9, 1, 'h', 'i'}},
      {FourCC("BULK"), bulk}};
  // The payload is copied into the packet because the original is needed for the comparison with
  // the echo.
  for (const auto& frame : frames)
    ASSERT_TRUE(server->Send(RawPacket(frame.type, Bytes(frame.payload))));
  // Asserted, not just expected: the loop below indexes the echoes up to frames.size().
  ASSERT_TRUE(Quillbay::Testing::WaitUntil([&] { return events->FrameCount() >= frames.size(); },
                                           std::chrono::seconds(60)));
  const std::vector<Testing::ReceivedFrame> echoed = events->Frames();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(echoed[i].type, frames[i].type);
    EXPECT_EQ(echoed[i].payload, frames[i].payload);
  }
  server->Close();

  // The exit is awaited before the output is read, so that the report is complete when it is
  // parsed.
  EXPECT_EQ(client->Wait(kExitGuard), 0);
  const std::string output = client->Output();
  const auto values = Quillbay::Testing::NameValueLines(output);
  EXPECT_EQ(values.count("error"), 0u) << output;
  EXPECT_EQ(values.at("local"), Hex(clientKey)) << output;
  EXPECT_EQ(values.at("peer"), Hex(serverKey)) << output;
  EXPECT_NE(clientKey, serverKey) << "two devices, two identities";
  EXPECT_EQ(values.at("echoed"), std::to_string(frames.size()));
  EXPECT_EQ(events->Errors(), std::vector<std::string>{});
}

TEST_F(WindowsInteropTest, ClosingWakesTheWindowsReceiveThread) {
  ServeClient("close");

  EXPECT_EQ(client->Wait(kExitGuard), 0) << "Close returned: the blocked reader woke";
  const auto values = Quillbay::Testing::NameValueLines(client->Output());
  EXPECT_EQ(values.at("closed"), "yes") << client->Output();
  EXPECT_EQ(values.at("disconnected"), "no") << "a local close reports nothing";
  EXPECT_TRUE(events->WaitForDisconnect()) << "the host server sees the close";
}

TEST_F(WindowsInteropTest, SchannelRecordLayerMeetsTheHostServer) {
  // The client goes through a relay that counts records; this test's server is a bare TlsSocket.
  const Testing::TlsRecordRelay relay(listener.Port());
  // The client is given the relay's port, not the listener's; the connection accepted below is the
  // relay's onward one.
  client = StartClient("records", relay.Port());
  ASSERT_TRUE(client->Started());
  ScopedSocket accepted = AcceptWithin(listener, kAcceptGuardMs);
  ASSERT_TRUE(accepted.Valid()) << client->Output();
  TlsSocket tls;
  std::string error;
  ASSERT_TRUE(tls.Handshake(accepted.Get(), true, error)) << error;

  // Records of 4 and 6 bytes, which the client reads as one run of 10.
  const Bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Each Send starts a record of its own, so these two stay apart on the wire. The client's
  // "activity" of 2 and the relay's two server records both depend on that.
  ASSERT_TRUE(tls.Send(ten.data(), 4, error, {}, {})) << error;
  ASSERT_TRUE(tls.Send(ten.data() + 4, 6, error, {}, {})) << error;

  // The client first sends the length of its data as four big-endian bytes. The limits are checked
  // before a buffer of that size is made: more than one byte, and less than 1 MiB.
  std::uint8_t announced[4];
  ASSERT_TRUE(tls.Receive(announced, sizeof announced, error, {}, {})) << error;
  const std::uint32_t size = ReadBigEndian32(announced);
  ASSERT_GT(size, 1u);
  ASSERT_LT(size, 1u << 20);
  Bytes bytes(size);
  ASSERT_TRUE(tls.Receive(bytes.data(), bytes.size(), error, {}, {})) << error;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Stops at the first wrong byte, naming its position, instead of printing the whole buffer.
    // The client must use the same pattern: byte 20 is 260 cut to 8 bits, 4.
    if (bytes[i] != static_cast<std::uint8_t>(i * 13)) FAIL() << "byte " << i;
  }
  accepted.Close();  // A TCP close without a TLS close.

  EXPECT_EQ(client->Wait(kExitGuard), 0);
  const std::string output = client->Output();
  const auto values = Quillbay::Testing::NameValueLines(output);
  EXPECT_EQ(values.count("error"), 0u) << output;
  EXPECT_EQ(values.at("local"), Hex(tls.PeerPublicKeySha256())) << output;
  EXPECT_EQ(values.at("peer"), Hex(tls.LocalPublicKeySha256())) << output;
  EXPECT_EQ(values.at("received"), "0102030405060708090a");
  EXPECT_EQ(values.at("activity"), "2");
  // Two records for the data alone. The relay counts three from the client because the four length
  // bytes travelled in a record before them.
  EXPECT_EQ(values.at("sentRecords"), "2");
  EXPECT_EQ(values.at("closed"), "yes");
  EXPECT_EQ(values.at("closeError"), "\"\"") << "a TCP close is a close, not a failure";
  EXPECT_EQ(relay.ServerRecords().size(), 2u);
  EXPECT_EQ(relay.ClientRecords().size(), 3u) << "the size, then a full record and one of a byte";
}

// The windows build's whole outbound path: its NetworkManager (with a server of its own, which
// under Wine can answer probes but not TLS) connects to this build's manager.
TEST_F(WindowsInteropTest, SchannelManagerConnectsToAHostManager) {
  using Kind = Testing::NetworkEvent::Kind;
  const std::string wineId = "quillbay-clipboard-wine-peer";
  const std::string hostId = "quillbay-clipboard-host-peer";
  auto hostEvents = std::make_shared<Testing::RecordingNetworkListener>();
  NetworkManager host(nullptr);
  host.SetListener(hostEvents);
  // The port passed is 0, so the number given to the client is read back from TcpPort() after this
  // call.
  ASSERT_TRUE(host.Initialize({hostId, 0, true}));
  client = StartClient("manager", host.TcpPort());
  ASSERT_TRUE(client->Started());
  const auto within = std::chrono::milliseconds(kAcceptGuardMs);
  ASSERT_TRUE(
      Quillbay::Testing::WaitUntil([&] { return hostEvents->Count(Kind::kPacket) >= 1; }, within))
      << client->Output();
  // Relies on a connection being reported ready before its first packet: the wait above is for a
  // packet, and this takes the first ready connection without a wait of its own.
  const std::shared_ptr<TcpConnection> inbound = hostEvents->Ready().at(0);
  const Sha256Digest hostKey = inbound->LocalPublicKeySha256();
  const Sha256Digest wineKey = inbound->PeerPublicKeySha256();
  const Testing::NetworkEvent portFrame = hostEvents->EventsOf(Kind::kPacket)[0];
  ASSERT_EQ(portFrame.type, FourCC("PORT"));
  ASSERT_EQ(portFrame.payload.size(), 2u);
  // The client's first packet carries its own server's port in two big-endian bytes, so 0x1F 0x90
  // would be 8080. The probes below need it to reach that server directly.
  const std::uint16_t winePort = ReadBigEndian16(portFrame.payload.data());

  // The windows build's server sorts a fresh socket and answers a probe for its own id only.
  const auto probe = [&](const std::string& instanceId) {
    ScopedSocket prober = Testing::Connect(winePort);
    SetReceiveTimeoutMs(prober.Get(), kSocketGuardMs);
    SendProbeBytes(prober.Get(), EncodeProbeFrame(kProbeRequestType, 77, instanceId));
    return Testing::ReceiveUntilClosed(prober.Get());
  };
  EXPECT_EQ(probe(wineId), EncodeProbeFrame(kProbeResponseType, 77, wineId));
  EXPECT_EQ(probe("someone-else"), Bytes{});

  // Must exist before the probe request is sent, or the log line looked for at the end could be
  // written before capturing starts.
  Testing::CapturedLog log;
  // The request bears the client's own id, so it gets an answer. The two frames after it show that
  // the connection still carries ordinary packets once a probe has been handled.
  ASSERT_TRUE(inbound->Send(RawPacket(kProbeRequestType, EncodeProbeMessage(5, wineId))));
  ASSERT_TRUE(inbound->Send(RawPacket(FourCC("HOST"), Bytes{1, 2, 3})));
  ASSERT_TRUE(inbound->Send(RawPacket(FourCC("DONE"))));
  EXPECT_EQ(client->Wait(kExitGuard), 0);
  ASSERT_TRUE(hostEvents->WaitFor(Kind::kClosed, 1)) << "the host sees the Disconnect";

  const std::string output = client->Output();
  const auto values = Quillbay::Testing::NameValueLines(output);
  EXPECT_EQ(values.count("error"), 0u) << output;
  EXPECT_EQ(values.at("ready"), "yes") << output;
  EXPECT_EQ(values.at("local"), Hex(wineKey)) << output;
  EXPECT_EQ(values.at("peer"), Hex(hostKey)) << output;
  // Each entry is a comma, the type as a decimal number, a colon and the payload in hex. Comparing
  // the whole text also proves that nothing besides HOST was listed.
  EXPECT_EQ(values.at("packets"), "," + std::to_string(FourCC("HOST")) + ":010203")
      << "the probe request was answered there, not passed on";
  EXPECT_EQ(values.at("closed"), "0") << "its own Disconnect is not reported as a close";
  EXPECT_NE(log.Text().find("discovery probe response received by main connection endpoint="),
            std::string::npos)
      << "the windows manager answered the probe inside the connection";
  EXPECT_EQ(hostEvents->Count(Kind::kError) + hostEvents->Count(Kind::kNetworkError), 0u);
}

class StockOpenSslClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Testing::UseTestTlsIdentity();
    // The key is RSA because KeyDigestByOpenSsl converts it with the tool's rsa command, and it is
    // stored unencrypted so that s_client does not stop to ask for a passphrase.
    ASSERT_EQ(Testing::RunToEnd({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                 "-keyout", (folder / "client.key").string(), "-out",
                                 (folder / "client.pem").string(), "-subj",
                                 "/CN=stock openssl client", "-days", "2"}),
              0);
  }

  std::vector<std::string> ClientCommand(std::uint16_t port, bool withCertificate) const {
    // -showcerts prints the server's certificate, which a test cuts out of the output. -nocommands
    // keeps input lines from being taken as s_client commands, and -no_ign_eof makes the end of
    // input end the session.
    std::vector<std::string> command = {
        "openssl", "s_client",   "-connect",    "[::1]:" + std::to_string(port),
        "-tls1_2", "-showcerts", "-nocommands", "-no_ign_eof"};
    if (withCertificate) {
      command.insert(command.end(), {"-cert", (folder / "client.pem").string(), "-key",
                                     (folder / "client.key").string()});
    }
    return command;
  }

  TempFolder folder;
  Testing::Listener listener;
};

TEST_F(StockOpenSslClientTest, ExchangesBytesAndAgreesOnBothKeys) {
  ChildProcess client(ClientCommand(listener.Port(), true));
  ASSERT_TRUE(client.Started());
  ScopedSocket accepted = AcceptWithin(listener, kAcceptGuardMs);
  ASSERT_TRUE(accepted.Valid()) << client.Output();
  TlsSocket tls;
  std::string error;
  ASSERT_TRUE(tls.Handshake(accepted.Get(), true, error)) << error;

  const std::string down = "hello from the quillbay server\n";
  ASSERT_TRUE(
      tls.Send(reinterpret_cast<const std::uint8_t*>(down.data()), down.size(), error, {}, {}))
      << error;
  // The client mixes received text with its own messages, so the line is searched for, not
  // compared with the whole output.
  ASSERT_TRUE(Quillbay::Testing::WaitUntil(
      [&] { return client.Output().find(down) != std::string::npos; }));
  const std::string up = "hello from a stock client\n";
  ASSERT_TRUE(client.WriteInput(up));
  std::string received(up.size(), '\0');
  ASSERT_TRUE(
      tls.Receive(reinterpret_cast<std::uint8_t*>(received.data()), received.size(), error, {}, {}))
      << error;
  EXPECT_EQ(received, up);

  client.CloseInput();  // The client sends its TLS close and ends.
  std::uint8_t byte = 0;
  EXPECT_FALSE(tls.Receive(&byte, 1, error, {}, {}));
  // This message marks a close announced by TLS itself. A bare TCP close also makes Receive fail,
  // but leaves the error empty.
  EXPECT_EQ(error, "TLS peer closed the session");
  EXPECT_EQ(client.Wait(kExitGuard), 0);

  // The server certificate as the client received it, then both keys by the openssl tool.
  const std::string output = client.Output();
  const auto begin = output.find("-----BEGIN CERTIFICATE-----");
  const auto end = output.find("-----END CERTIFICATE-----");
  ASSERT_NE(begin, std::string::npos) << output;
  // The 25 is the length of the END line, so the cut includes it. The stream is a temporary,
  // closed at the end of this statement, so the file is complete before the openssl tool reads it.
  std::ofstream(folder / "server.pem") << output.substr(begin, end + 25 - begin) << "\n";
  EXPECT_EQ(KeyDigestByOpenSsl(folder / "server.pem"), tls.LocalPublicKeySha256());
  EXPECT_EQ(KeyDigestByOpenSsl(folder / "client.pem"), tls.PeerPublicKeySha256());
}

TEST_F(StockOpenSslClientTest, AClientWithoutACertificateIsRefused) {
  ChildProcess client(ClientCommand(listener.Port(), false));
  ASSERT_TRUE(client.Started());
  ScopedSocket accepted = AcceptWithin(listener, kAcceptGuardMs);
  ASSERT_TRUE(accepted.Valid()) << client.Output();
  TlsSocket tls;
  std::string error;
  // The refusal has to come from the handshake itself, before any data can be exchanged.
  EXPECT_FALSE(tls.Handshake(accepted.Get(), true, error));
  EXPECT_NE(error.find("certificate"), std::string::npos) << error;
  accepted.Close();
  client.CloseInput();
  // Only collects the child; its exit status is not checked, as the test is about the server's
  // refusal.
  client.Wait(kExitGuard);
}

}  // namespace
}  // namespace Quillbay::Network
