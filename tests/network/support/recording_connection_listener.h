#pragma once
// A TcpConnectionListener that records every event for tests to wait on and inspect. Safe to
// call from several threads at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/tcp/tcp_connection.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Network::Testing {

struct ReceivedFrame {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> payload;
};

class RecordingConnectionListener : public TcpConnectionListener {
 public:
  // Runs on the receive thread after the packet is recorded; may close the connection or throw.
  std::function<void(TcpConnection&, const ReceivedFrame&)> onPacket;

  void OnConnected(TcpConnection&) override {
    std::lock_guard lock(mutex);
    ++connected;
  }
  void OnPacket(TcpConnection& connection, std::unique_ptr<Packet> packet) override;
  void OnDisconnected(TcpConnection&) override {
    std::lock_guard lock(mutex);
    ++disconnected;
  }
  void OnError(TcpConnection&, const std::string& message) override {
    std::lock_guard lock(mutex);
    errors.push_back(message);
  }

  int Connected() const {
    std::lock_guard lock(mutex);
    return connected;
  }
  int Disconnected() const {
    std::lock_guard lock(mutex);
    return disconnected;
  }
  std::vector<std::string> Errors() const {
    std::lock_guard lock(mutex);
    return errors;
  }
  std::vector<ReceivedFrame> Frames() const {
    std::lock_guard lock(mutex);
    return frames;
  }
  std::size_t FrameCount() const {
    std::lock_guard lock(mutex);
    return frames.size();
  }

  bool WaitForFrames(std::size_t count) const {
    return Quillbay::Testing::WaitUntil([&] { return FrameCount() >= count; });
  }
  bool WaitForDisconnect() const {
    return Quillbay::Testing::WaitUntil([&] { return Disconnected() > 0; });
  }

 private:
  mutable std::mutex mutex;  // Guards the records below.
  int connected = 0;
  int disconnected = 0;
  std::vector<std::string> errors;
  std::vector<ReceivedFrame> frames;
};

inline void RecordingConnectionListener::OnPacket(TcpConnection& connection,
                                                  std::unique_ptr<Packet> packet) {
  ReceivedFrame frame{packet->Type(), {}};
  packet->SerializePayload(frame.payload);
  {
    std::lock_guard lock(mutex);
    frames.push_back(frame);
  }
  if (onPacket) onPacket(connection, frame);
}

}  // namespace Quillbay::Network::Testing
