// The members of TlsSocket that read no Schannel or OpenSSL state, shared by both builds.
#include "network/tls/tls_socket.h"

namespace Quillbay::Network {

bool TlsSocket::Send(const std::uint8_t* data, std::size_t size, std::string& error,
                     const std::function<bool()>& keepWaiting,
                     const std::function<void()>& onActivity) {
  return Send({}, {data, size}, error, keepWaiting, onActivity);
}

}  // namespace Quillbay::Network
