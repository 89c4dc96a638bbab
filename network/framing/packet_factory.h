#pragma once
// Turns a received frame into a packet object and gives the largest frame accepted per type.
// Shared by the network manager and every connection; Create may run on every receive thread
// at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "network/framing/packet.h"

namespace Quillbay::Network {

class PacketFactory {
 public:
  using Creator = std::function<std::unique_ptr<Packet>()>;

  PacketFactory() = default;
  virtual ~PacketFactory() = default;
  PacketFactory(const PacketFactory&) = delete;
  PacketFactory& operator=(const PacketFactory&) = delete;

  // The largest whole frame, header included, a receiver accepts for `type`.
  virtual std::uint64_t MaxFrameLength(std::uint32_t type) const;
  // The same while the connection's owner has not vouched for its peer (TcpConnection::Trust),
  // so that a stranger cannot make a receiver hold large frames; the base holds strangers to
  // MaxFrameLength.
  virtual std::uint64_t MaxFrameLengthBeforeTrust(std::uint32_t type) const;

  // A packet of the registered kind for `type` (a RawPacket when none is registered) holding
  // the payload; null when the payload is refused. The frame's type always wins. A RawPacket
  // takes the bytes over, leaving `payload` empty; any other packet reads them and leaves
  // them where they are.
  virtual std::unique_ptr<Packet> Create(std::uint32_t type, std::vector<std::uint8_t>&& payload);
  // The same for bytes held elsewhere, which are copied; null for a null `data` with a size.
  std::unique_ptr<Packet> Create(std::uint32_t type, const std::uint8_t* data, std::size_t size);

 private:
  std::mutex mutex;  // Guards creators.
  std::unordered_map<std::uint32_t, Creator> creators;
};

}  // namespace Quillbay::Network
