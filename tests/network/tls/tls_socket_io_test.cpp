#include "network/tls/tls_socket_io.h"

#include <gtest/gtest.h>

#include <string>

#include "network/socket/socket_compat.h"
#include "tests/network/support/loopback_sockets.h"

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

}  // namespace
}  // namespace Quillbay::Network
