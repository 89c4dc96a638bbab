#include <openssl/ssl.h>

#include <vector>

#include "network/probe/probe_socket.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "tests/network/support/stalled_tls_client.h"

namespace Quillbay::Network::Testing {
namespace {

constexpr std::int64_t kHangGuardMs = 10'000;

// The first flight of an OpenSSL TLS 1.2 client, taken from a memory BIO.
std::vector<std::uint8_t> ClientHello() {
  std::vector<std::uint8_t> hello;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) return hello;
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
  SSL* ssl = SSL_new(context);
  BIO* input = BIO_new(BIO_s_mem());
  BIO* output = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, input, output);
  SSL_set_connect_state(ssl);
  SSL_do_handshake(ssl);  // Wants to read the server's answer; the hello is in `output`.
  char* data = nullptr;
  const long size = BIO_get_mem_data(output, &data);
  if (size > 0) hello.assign(data, data + size);
  SSL_free(ssl);
  SSL_CTX_free(context);
  return hello;
}

}  // namespace

StalledTlsClient::StalledTlsClient(std::uint16_t port, const std::string& address)
    : socket(Connect(port, address)) {
  const std::vector<std::uint8_t> hello = ClientHello();
  helloSent = socket.Valid() && !hello.empty() && SendProbeBytes(socket.Get(), hello);
}

bool StalledTlsClient::ServerAnswered() {
  if (!helloSent || WaitForSocket(socket.Get(), false, kHangGuardMs) != SocketWait::kReady) {
    return false;
  }
  char byte = 0;
  return recv(socket.Get(), &byte, 1, MSG_PEEK) == 1;
}

bool StalledTlsClient::ServerClosed() { return PeerCloses(socket.Get()); }

}  // namespace Quillbay::Network::Testing
