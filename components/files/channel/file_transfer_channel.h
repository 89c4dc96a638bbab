#pragma once
// The file channel: a second TCP connection per transfer, protected by TLS 1.2 with the device
// certificates, that carries the bulk of a transfer (FOPN, FMET, FDAT, FEND, FDON) apart from
// the peer's session connection. The source listens on an ephemeral IPv6 port and accepts one
// connection from the destination's address; the destination connects. Both ends then require
// the peer's identity key to equal the key the session holds for that peer, so a file channel
// binds only to the device that is already paired and connected.
//
// Every operation blocks its caller and stops early when the caller's cancel flag is set (seen
// within 50 ms while accepting or connecting and within 200 ms while the TLS handshake, a send
// or a receive waits) or a deadline on the monotonic clock passes. The connected socket is
// non-blocking throughout: no socket time-out ever ends a call on it. One thread at a time per
// direction; the channel has no lock of its own. Moved, never copied; the owner closes a channel by
// destroying it or assigning another to it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/protocol/file_transfer_result.h"
#include "network/base/sha256.h"

namespace Quillbay::Components::Files {

// Frames smaller than this wait in the channel (SendBuffered) until this much is waiting, so
// that a run of small packets (a manifest, the data and ends of small files) leaves in a few
// TLS writes instead of one or two per packet.
inline constexpr std::size_t kFileChannelCoalesceBytes = 65536;

// The longest a connect may take, one Send may take, and a received frame may wait for its
// header or its payload.
inline constexpr std::chrono::milliseconds kFileChannelOperationLimit{30000};

// A frame received into memory that its owner keeps from frame to frame (ReceiveInto): an
// FDAT's chunk stays where the TLS layer put it, so that it goes to the disk and the hasher
// without a copy and a stream of chunks takes no fresh memory.
struct ReceivedFrame {
  FileTransferPacket packet;           // An FDAT's `data` stays empty.
  std::span<const std::uint8_t> data;  // FDAT: the chunk, inside `payload`; else empty.
  std::vector<std::uint8_t> payload;   // The whole payload; keeps its memory for the next.
};

class FileTransferChannel {
 public:
  using Clock = std::chrono::steady_clock;

  // An empty channel: no socket, no TLS session, no callback.
  FileTransferChannel();
  // Tests shorten the operation limit; a channel returned by Accept takes the listener's.
  explicit FileTransferChannel(std::chrono::milliseconds operationLimit);
  // Shuts the socket down and closes it, then drops the callback and the TLS session.
  ~FileTransferChannel();
  // The moved-from channel may only be destroyed or assigned to.
  FileTransferChannel(FileTransferChannel&& other) noexcept;
  // Takes the other's state first, then closes what this channel held.
  FileTransferChannel& operator=(FileTransferChannel&& other) noexcept;
  FileTransferChannel(const FileTransferChannel&) = delete;
  FileTransferChannel& operator=(const FileTransferChannel&) = delete;

  // Listens on [::] with a port the system picks; the port. A failed listen leaves its socket
  // in the channel until it is destroyed.
  Result<std::uint16_t> Listen();

  // Waits on a listening channel for a connection from `peerHost` (numeric IPv6, optionally
  // "%" and a decimal scope id that must then match too), runs the server side of the TLS
  // handshake and checks the peer's identity key against `expectedKey` (all zero: not
  // compared). Connections from anywhere else are closed and the wait goes on. The accepted
  // channel; this one keeps listening.
  Result<FileTransferChannel> Accept(const std::string& peerHost, const std::atomic<bool>& cancel,
                                     Clock::time_point deadline, const Sha256Digest& expectedKey);

  // Connects to [peerHost]:port within the operation limit, runs the client side of the TLS
  // handshake and checks the peer's identity key as Accept does. On failure the socket and TLS
  // session stay until the channel is destroyed.
  Result<void> Connect(const std::string& peerHost, std::uint16_t port,
                       const std::atomic<bool>& cancel, const Sha256Digest& expectedKey);

  // Called after every TLS record sent and every piece of data received; replaces the last.
  void SetCallback(std::function<void()> activity);

  // Encodes `packet` and sends it as one frame within the operation limit, after whatever
  // SendBuffered left waiting, in the same TLS write.
  Result<void> Send(const FileTransferPacket& packet, const std::atomic<bool>& cancel);

  // Sends an FDAT of `data` for `entry` at `offset` with the ids of `ids`, after what waits,
  // sealing the chunk from where it lies: no copy into a payload, no second decoding. The
  // frame is the one Send would send for the same record; what Decode would refuse fails with
  // 11 "invalid outbound file packet".
  Result<void> SendData(const FileTransferPacket& ids, std::uint32_t entry, std::uint64_t offset,
                        std::span<const std::uint8_t> data, const std::atomic<bool>& cancel);

  // As Send and SendData, but the frame only joins the bytes waiting to be sent: they leave
  // together once kFileChannelCoalesceBytes wait, or with the next Send, SendData or Flush.
  // A failed write fails the call that made it.
  Result<void> SendBuffered(const FileTransferPacket& packet, const std::atomic<bool>& cancel);
  Result<void> SendDataBuffered(const FileTransferPacket& ids, std::uint32_t entry,
                                std::uint64_t offset, std::span<const std::uint8_t> data,
                                const std::atomic<bool>& cancel);

  // Sends whatever SendBuffered left waiting.
  Result<void> Flush(const std::atomic<bool>& cancel);

  // The next frame's packet, of whatever type. Each piece of the frame (its header, then its
  // payload) must arrive within the operation limit and before `deadline`.
  Result<FileTransferPacket> Receive(const std::atomic<bool>& cancel, Clock::time_point deadline);
  // As Receive, into `frame`, with an FDAT's chunk left in the payload it arrived in.
  Result<void> ReceiveInto(ReceivedFrame& frame, const std::atomic<bool>& cancel,
                           Clock::time_point deadline);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace Quillbay::Components::Files
