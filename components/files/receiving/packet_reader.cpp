#include "components/files/receiving/packet_reader.h"

#include <chrono>

#include "network/framing/frame_header.h"

namespace Quillbay::Components::Files {
namespace {

// How often a job thread waiting for a packet looks at its cancel flag.
constexpr std::chrono::milliseconds kCancelSlice{50};

}  // namespace

PacketReader::PacketReader(FileTransferChannel& channel, std::size_t depth, std::size_t frames,
                           std::function<void()> frameMade)
    : channel(channel),
      pool(frames,
           [frameMade = std::move(frameMade)] {
             if (frameMade) frameMade();
             auto frame = std::make_unique<ReceivedFrame>();
             // Room for the largest chunk's payload up front, so that a recycled frame never
             // grows.
             frame->payload.reserve(kMaxDataFrameBytes - Network::kFrameHeaderSize);
             return frame;
           }),
      packets(depth),
      thread([this] { Run(); }) {}

PacketReader::~PacketReader() {
  stop.store(true);
  packets.Close();
  pool.Close();
  thread.join();
}

Result<PacketReader::Packet> PacketReader::Next(const std::atomic<bool>& cancel) {
  for (;;) {
    Result<void> open = CheckCancelled(cancel);
    if (open.error) return std::move(*open.error);
    std::optional<Result<Packet>> packet = packets.PopFor(kCancelSlice);
    if (packet) return std::move(*packet);
    // The reader closes the queue after its last packet; nothing more comes.
    if (packets.IsClosed()) return Error(ErrorCode::kProtocolViolation, "no more file packets");
  }
}

void PacketReader::Run() {
  ReadUntilTheEnd();
  packets.Close();
}

void PacketReader::ReadUntilTheEnd() {
  for (;;) {
    std::shared_ptr<ReceivedFrame> frame = pool.Acquire();
    if (!frame) return;  // Stopped.
    // No overall deadline: each read has the channel's own limit per piece.
    Result<void> received =
        channel.ReceiveInto(*frame, stop, std::chrono::steady_clock::time_point::max());
    if (received.error) {
      packets.Push(std::move(*received.error));
      return;
    }
    const std::uint32_t type = frame->packet.type;
    if (!packets.Push(Packet(std::move(frame)))) return;
    if (type != FileTransferType::kData && type != FileTransferType::kEnd) return;
  }
}

}  // namespace Quillbay::Components::Files
