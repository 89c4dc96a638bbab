#include "network/tls/tls_socket_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Network {
namespace {

void SendAll(SocketHandle socket, const std::string& text) {
  ASSERT_EQ(send(socket, text.data(), static_cast<int>(text.size()), MSG_NOSIGNAL),
            static_cast<int>(text.size()));
}

// Reads until at least `size` bytes are unused (every recv adds at least one).
void ReadUntil(TlsInputBuffer& input, SocketHandle socket, std::size_t size) {
  std::string error;
  while (input.Size() < size) ASSERT_TRUE(input.Read(socket, error, {})) << error;
}

std::string Unused(TlsInputBuffer& input) {
  return std::string(reinterpret_cast<const char*>(input.Data()), input.Size());
}

// Records are decrypted in place and read from there, so bytes marked used stay where they
// are until the next read; the unused ones keep their order across reads.
TEST(TlsInputBufferTest, UnusedBytesSurviveReadsInOrder) {
  Testing::SocketPair pair = Testing::ConnectedPair();
  ASSERT_TRUE(pair.server.Valid());
  TlsInputBuffer input;
  SendAll(pair.client.Get(), "abcdef");
  ReadUntil(input, pair.server.Get(), 6);
  EXPECT_EQ(Unused(input), "abcdef");

  const std::uint8_t* used = input.Data();
  input.Consume(4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(used), 4), "abcd") << "still in place";
  EXPECT_EQ(Unused(input), "ef");

  SendAll(pair.client.Get(), "gh");
  ReadUntil(input, pair.server.Get(), 4);
  EXPECT_EQ(Unused(input), "efgh");
  input.Append(reinterpret_cast<const std::uint8_t*>("ij"), 2);
  EXPECT_EQ(Unused(input), "efghij");
  input.Consume(6);
  EXPECT_TRUE(input.Empty());
}

TEST(TlsInputBufferTest, APeerCloseIsAClosedConnectionNotAFailure) {
  Testing::SocketPair pair = Testing::ConnectedPair();
  ASSERT_TRUE(pair.server.Valid());
  TlsInputBuffer input;
  SendAll(pair.client.Get(), "x");
  pair.client.Close();
  ReadUntil(input, pair.server.Get(), 1);
  std::string error = "stale";
  EXPECT_FALSE(input.Read(pair.server.Get(), error, {}));
  EXPECT_EQ(error, "");
  EXPECT_EQ(Unused(input), "x") << "what came before the close stays";
}

// Reading ahead, each piece follows the bytes not used yet, whether they fit in the room in
// front of it or not, and the close comes after everything read.
TEST(TlsInputBufferTest, ReadAheadPiecesFollowTheUnusedBytesAndThenTheClose) {
  struct Case {
    const char* why;
    std::size_t unused;
  };
  const Case cases[] = {
      {"none", 0},
      {"an unfinished record", 3},
      {"exactly the room in front", TlsReadAhead::kHeadroomBytes},
      {"more than the room in front", TlsReadAhead::kHeadroomBytes + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Testing::SocketPair pair = Testing::ConnectedPair();
    ASSERT_TRUE(pair.server.Valid());
    std::string unused(c.unused, '\0');
    for (std::size_t i = 0; i < unused.size(); ++i) unused[i] = static_cast<char>('a' + i % 26);
    TlsInputBuffer input;
    input.Append(reinterpret_cast<const std::uint8_t*>(unused.data()), unused.size());
    input.ReadAhead(pair.server.Get(), {});
    SendAll(pair.client.Get(), "piece");
    ReadUntil(input, pair.server.Get(), unused.size() + 5);
    EXPECT_TRUE(Unused(input) == unused + "piece");
    input.Consume(unused.size() + 2);
    SendAll(pair.client.Get(), "more");
    pair.client.Close();
    ReadUntil(input, pair.server.Get(), 7);
    EXPECT_EQ(Unused(input), "ecemore");
    std::string error = "stale";
    EXPECT_FALSE(input.Read(pair.server.Get(), error, {}));
    EXPECT_EQ(error, "");
  }
}

using Clock = std::chrono::steady_clock;

std::int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The owners' sockets are non-blocking: a read with nothing to read waits for the socket in
// slices, and keepWaiting is asked once after each slice that found nothing, never in a loop
// that spins on "would block".
TEST(TlsSocketWaitTest, AReadWaitsInSlicesAndAsksBetweenThem) {
  Testing::SocketPair pair = Testing::ConnectedPair();
  ASSERT_TRUE(pair.server.Valid());
  ASSERT_TRUE(SetNonBlocking(pair.server.Get(), true));
  TlsInputBuffer input;
  std::string error;
  int asked = 0;
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(input.Read(pair.server.Get(), error, [&] { return ++asked < 3; }));
  const std::int64_t waitedMs = MillisecondsSince(start);
  EXPECT_EQ(error, "TLS socket receive failed winError=10060");
  EXPECT_EQ(asked, 3);
  // A lower bound only, which a loaded machine cannot break: three whole slices were waited.
  EXPECT_GE(waitedMs, 3 * kTlsWaitSliceMs - 20) << "keepWaiting was asked without a wait";

  // A byte that comes during a wait ends that wait; the read takes it.
  asked = 0;
  const auto sendOnFirstAsk = [&] {
    if (++asked == 1) SendAll(pair.client.Get(), "z");
    return true;
  };
  EXPECT_TRUE(input.Read(pair.server.Get(), error, sendOnFirstAsk)) << error;
  EXPECT_EQ(Unused(input), "z");
  EXPECT_EQ(asked, 1);
}

// An idle connection's read-ahead: where a shutdown ends its wait, it waits for data without
// slices and never gives up on its own, however long the peer is silent; elsewhere it asks
// between slices, and `false` ends it as a time-out. Either way, going away while it waits
// ends it (else this test would hang at the end of its scope).
TEST(TlsSocketWaitTest, AnIdleReadAheadWaitsInSlicesOnlyWhereAShutdownCannotWakeIt) {
  Testing::SocketPair pair = Testing::ConnectedPair();
  ASSERT_TRUE(pair.server.Valid());
  ASSERT_TRUE(SetNonBlocking(pair.server.Get(), true));
  std::atomic<int> asked{0};
  TlsReadAhead ahead(pair.server.Get(), [&] {
    ++asked;
    return false;
  });
  TlsReadAhead::Piece piece;
  std::string error;
  if (!TlsReadAhead::WaitsWithoutSlices()) {
    ASSERT_TRUE(Quillbay::Testing::WaitUntil([&] { return asked >= 1; }));
    EXPECT_FALSE(ahead.Take(piece, error));
    EXPECT_EQ(error, "TLS socket receive failed winError=10060");
    EXPECT_EQ(asked, 1);
    return;
  }
  // Three slices' time: a sliced wait would have asked, and ended, long before the data comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kTlsWaitSliceMs));
  SendAll(pair.client.Get(), "late");
  ASSERT_TRUE(ahead.Take(piece, error)) << error;
  EXPECT_EQ(std::string(
                reinterpret_cast<const char*>(piece.storage.data()) + TlsReadAhead::kHeadroomBytes,
                piece.end - TlsReadAhead::kHeadroomBytes),
            "late");
  EXPECT_EQ(asked, 0);
}

// A writer whose peer stops reading for a while: every byte arrives exactly once, in order, the
// parts that the socket took before it was full counted, the rest sent when room came; the
// writer asks keepWaiting only after whole slices without room.
TEST(TlsSocketWaitTest, AWriteWaitsForRoomAndSendsEveryByteOnce) {
  Testing::SocketPair pair = Testing::ConnectedPair();
  ASSERT_TRUE(pair.client.Valid());
  ASSERT_TRUE(SetNonBlocking(pair.client.Get(), true));
  std::vector<std::uint8_t> bytes(16 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
  std::promise<void> full;
  std::vector<std::uint8_t> received;
  std::thread reader([&] {
    // Reads nothing until the writer has found the socket full (a hang guard bounds the wait).
    full.get_future().wait_for(std::chrono::seconds(30));
    std::vector<char> chunk(1 << 16);
    while (WaitForSocket(pair.server.Get(), false, 10'000) == SocketWait::kReady) {
      const int got = static_cast<int>(
          recv(pair.server.Get(), chunk.data(), static_cast<int>(chunk.size()), 0));
      if (got < 1) break;
      received.insert(received.end(), chunk.begin(), chunk.begin() + got);
    }
  });
  int asked = 0;
  std::string error;
  const Clock::time_point start = Clock::now();
  const bool written = WriteTlsSocket(pair.client.Get(), bytes.data(), bytes.size(), error, [&] {
    if (++asked == 1) full.set_value();
    return true;
  });
  const std::int64_t tookMs = MillisecondsSince(start);
  if (asked == 0) full.set_value();
  Testing::ShutdownSend(pair.client.Get());
  reader.join();
  EXPECT_TRUE(written) << error;
  EXPECT_GE(asked, 1) << "16 MiB fit in the socket without a wait";
  EXPECT_LE(asked, 1 + tookMs / (kTlsWaitSliceMs / 2)) << "asked without a whole wait";
  ASSERT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes) << "bytes lost or sent twice";
}

}  // namespace
}  // namespace Quillbay::Network
