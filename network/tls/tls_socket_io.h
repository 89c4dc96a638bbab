#pragma once
// The socket side of the TLS layer, shared by the Schannel and OpenSSL builds, and the forms
// of its failure messages. The socket is always blocking here, with the owner's time-outs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "network/socket/socket_handle.h"

namespace Quillbay::Network {

// At most this many bytes are read from the socket per recv, and written per send.
inline constexpr std::size_t kTlsSocketReadBytes = 16'384;
inline constexpr std::size_t kTlsSocketWriteBytes = 65'536;

// One recv of at most kTlsSocketReadBytes, appended to `target`. False with an empty `error`
// when the connection is closed (orderly close, reset, abort, or shut down locally); false
// with text on any other failure. A time-out is retried while `keepWaiting` (may be empty)
// returns true.
bool ReadTlsSocket(SocketHandle socket, std::vector<std::uint8_t>& target, std::string& error,
                   const std::function<bool()>& keepWaiting);

// Sends all `size` bytes in pieces of at most kTlsSocketWriteBytes; false with text.
bool WriteTlsSocket(SocketHandle socket, const std::uint8_t* data, std::size_t size,
                    std::string& error, const std::function<bool()>& keepWaiting);

inline constexpr char kTlsNotEstablished[] = "TLS session not established";
inline constexpr char kTlsSendUnusable[] = "TLS session unusable after a failed send";

// Turns one chunk of plaintext into the bytes of one record, left in `record`; false with a
// reason.
using SealTlsRecord = std::function<bool(const std::uint8_t* chunk, std::size_t size,
                                         std::vector<std::uint8_t>& record, std::string& error)>;

// The send path of both builds, run under the session's send lock: `size` bytes as records of
// at most `maxRecordPlaintext` bytes (0 before the handshake), each sealed, written, then
// noted through `onActivity` (may be empty). A failure may leave part of a record on the
// wire, so it sets `failed`, and while that is set every call fails at once.
bool SendTlsRecords(SocketHandle socket, const std::uint8_t* data, std::size_t size,
                    std::size_t maxRecordPlaintext, const SealTlsRecord& seal, bool& failed,
                    std::string& error, const std::function<bool()>& keepWaiting,
                    const std::function<void()>& onActivity);

// "<operation> failed status=0x<upper-case hex>".
std::string TlsStatusFailure(const std::string& operation, std::uint32_t status);
// "<operation> failed winError=<decimal>".
std::string TlsWinErrorFailure(const std::string& operation, long long code);

}  // namespace Quillbay::Network
