#pragma once
// A NetworkListener that records every event in the order it came, for tests to wait on and
// inspect. Safe to call from several threads at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/network_manager.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Network::Testing {

struct NetworkEvent {
  enum class Kind { kReady, kClosed, kError, kPacket, kNetworkError };
  Kind kind = Kind::kReady;
  const TcpConnection* connection = nullptr;  // Null for kNetworkError.
  std::uint32_t type = 0;                     // kPacket.
  std::vector<std::uint8_t> payload;          // kPacket.
  std::string message;                        // kError, kNetworkError.
};

class RecordingNetworkListener : public NetworkListener {
 public:
  using Kind = NetworkEvent::Kind;

  // Runs after the event is recorded, on the caller's thread.
  std::function<void(const std::shared_ptr<TcpConnection>&)> onReady;

  void OnConnectionReady(std::shared_ptr<TcpConnection> connection) override {
    {
      std::lock_guard lock(mutex);
      events.push_back(Event(Kind::kReady, connection.get()));
      ready.push_back(connection);
    }
    if (onReady) onReady(connection);
  }
  void OnConnectionClosed(TcpConnection& connection) override {
    Record(Event(Kind::kClosed, &connection));
  }
  void OnConnectionError(TcpConnection& connection, const std::string& message) override {
    NetworkEvent event = Event(Kind::kError, &connection);
    event.message = message;
    Record(std::move(event));
  }
  void OnPacket(TcpConnection& connection, std::unique_ptr<Packet> packet) override {
    NetworkEvent event = Event(Kind::kPacket, &connection);
    event.type = packet->Type();
    packet->SerializePayload(event.payload);
    Record(std::move(event));
  }
  void OnNetworkError(const std::string& message) override {
    NetworkEvent event = Event(Kind::kNetworkError, nullptr);
    event.message = message;
    Record(std::move(event));
  }

  std::vector<NetworkEvent> Events() const {
    std::lock_guard lock(mutex);
    return events;
  }
  std::vector<NetworkEvent> EventsOf(Kind kind) const {
    std::vector<NetworkEvent> matching;
    for (const NetworkEvent& event : Events()) {
      if (event.kind == kind) matching.push_back(event);
    }
    return matching;
  }
  std::size_t Count(Kind kind) const { return EventsOf(kind).size(); }
  bool WaitFor(Kind kind, std::size_t count) const {
    return Quillbay::Testing::WaitUntil([&] { return Count(kind) >= count; });
  }
  // The connections reported ready, in order; the listener keeps them as the session layer does.
  std::vector<std::shared_ptr<TcpConnection>> Ready() const {
    std::lock_guard lock(mutex);
    return ready;
  }
  void Forget() {
    std::lock_guard lock(mutex);
    ready.clear();
  }

 private:
  static NetworkEvent Event(Kind kind, const TcpConnection* connection) {
    NetworkEvent event;
    event.kind = kind;
    event.connection = connection;
    return event;
  }
  void Record(NetworkEvent event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }

  mutable std::mutex mutex;  // Guards events and ready.
  std::vector<NetworkEvent> events;
  std::vector<std::shared_ptr<TcpConnection>> ready;
};

}  // namespace Quillbay::Network::Testing
