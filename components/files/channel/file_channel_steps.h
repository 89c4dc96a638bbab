#pragma once
// The decisions of the file channel that need no socket: reading the peer's address text,
// the cancel and deadline test every wait makes, the frame header's bounds, the frame itself
// and the text of a refused packet. Pure functions; any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "components/files/protocol/file_transfer_result.h"
#include "network/addresses/ipv6_address.h"

namespace Quillbay::Components::Files {

// The smallest frame: the 8-byte header and a payload of the version byte and three ids.
inline constexpr std::uint32_t kMinFileFrameBytes = 57;

// Where a peer is, or is expected to come from: its IPv6 address and scope id.
struct ChannelEndpoint {
  Network::Ipv6Bytes address{};
  std::uint32_t scopeId = 0;  // 0 when the text had no "%".
};

// "address" or "address%scope". The scope is the run of decimal digits right after the first
// "%" (anything after them is ignored); no digit, or a value beyond 32 bits, fails with
// 5 "invalid IPv6 scope". An address that is not numeric IPv6 fails with 11 "invalid IPv6 peer".
Result<ChannelEndpoint> ParseChannelEndpoint(const std::string& host);

// 12 "transfer cancelled" once `cancel` is set; otherwise 10 "file channel timed out" when
// `now` is at or past `deadline`. Cancellation is tested first.
Result<void> CheckChannelWait(const std::atomic<bool>& cancel,
                              std::chrono::steady_clock::time_point deadline,
                              std::chrono::steady_clock::time_point now);

struct FileFrameHeader {
  std::uint32_t length = 0;  // Whole frame, header included.
  std::uint32_t type = 0;
};

// The header of the 8 bytes at `header`, when its type is a file-transfer type and its length
// lies between kMinFileFrameBytes and the type's frame limit; else 11 "invalid file frame
// header".
Result<FileFrameHeader> CheckFileFrameHeader(const std::uint8_t* header);

// The header (payload size + 8, then the type, both big-endian) followed by the payload.
std::vector<std::uint8_t> BuildFileFrame(std::uint32_t type,
                                         const std::vector<std::uint8_t>& payload);

// How a payload that the decoder refused is named in the log and in the error:
// DescribePacket's text, " version=" and the first payload byte ("missing" for an empty
// payload), " reason=" and the decoder's reason.
std::string RejectedPacketText(std::uint32_t type, const std::vector<std::uint8_t>& payload,
                               const std::string& reason);

// A socket failure: code 14, "<operation> error=<Winsock code>".
Error SocketFailure(const char* operation, int winsockError);

}  // namespace Quillbay::Components::Files
