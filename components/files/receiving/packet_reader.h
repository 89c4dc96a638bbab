#pragma once
// The socket stage of a receive: reads the data packets (FDAT, FEND, FDON) from the file
// channel on a thread of its own, so that the TLS opening and the decoding of the next packets
// run while the job thread checks, hashes and writes the last ones. At most `depth` packets
// wait. It stops after the first packet of any other type (FDON ends the data) and after the
// first failure, which it hands on in order like a packet.
//
// Each packet is read into one of `frames` frames made up front and recycled, its chunk left
// where the TLS layer put it, so memory stays flat and no chunk takes fresh memory. A frame
// comes back once the job thread and the hasher let go of it; a reader that finds none free
// waits for one.
//
// Owned by the job thread, which alone calls Next; the thread starts in the constructor and the
// destructor stops it (within the channel's 200 ms wait) and joins it. The channel is the
// reader's alone until then.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "components/files/channel/file_transfer_channel.h"
#include "components/files/protocol/file_transfer_result.h"
#include "network/base/bounded_queue.h"
#include "network/base/recycling_pool.h"

namespace Quillbay::Components::Files {

class PacketReader {
 public:
  using Packet = std::shared_ptr<const ReceivedFrame>;

  // `frameMade` (may be empty) is called for each frame as it is made, on this thread.
  PacketReader(FileTransferChannel& channel, std::size_t depth, std::size_t frames,
               std::function<void()> frameMade = {});
  ~PacketReader();
  PacketReader(const PacketReader&) = delete;
  PacketReader& operator=(const PacketReader&) = delete;

  // The next packet, or the channel's failure. A set `cancel` fails with 12 "transfer
  // cancelled" within 50 ms, also while no packet comes.
  Result<Packet> Next(const std::atomic<bool>& cancel);

 private:
  void Run();
  void ReadUntilTheEnd();

  FileTransferChannel& channel;   // Not owned; used only by the thread.
  std::atomic<bool> stop{false};  // Ends the thread's channel wait.
  RecyclingPool<ReceivedFrame> pool;
  BoundedQueue<Result<Packet>> packets;
  std::thread thread;
};

}  // namespace Quillbay::Components::Files
