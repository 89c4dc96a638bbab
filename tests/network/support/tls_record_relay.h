#pragma once
// A relay on [::1] between one TLS client and a server that reads the TLS record layer going
// each way, so tests can see the records our code puts on the wire, and can cut the client's
// first application-data record one byte short to play a peer that sends a damaged record.
// Records are passed on whole, in order; a close on one side is passed on as a send shutdown.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/network/support/loopback_sockets.h"

namespace Quillbay::Network::Testing {

class TlsRecordRelay {
 public:
  explicit TlsRecordRelay(std::uint16_t serverPort, bool truncateFirstClientRecord = false);
  ~TlsRecordRelay();
  TlsRecordRelay(const TlsRecordRelay&) = delete;
  TlsRecordRelay& operator=(const TlsRecordRelay&) = delete;

  std::uint16_t Port() const { return listener.Port(); }

  // The record-layer lengths of the application-data records passed so far, each way.
  std::vector<std::size_t> ClientRecords() const;
  std::vector<std::size_t> ServerRecords() const;

 private:
  void Pump(SocketHandle from, SocketHandle to, bool fromClient);

  const bool truncateFirstClientRecord;
  Listener listener;
  ScopedSocket client;
  ScopedSocket server;
  mutable std::mutex mutex;  // Guards the records, and client and server while they are set.
  std::vector<std::size_t> clientRecords;
  std::vector<std::size_t> serverRecords;
  std::thread thread;  // Accepts, connects, then runs the client-to-server pump.
  std::thread back;    // The server-to-client pump.
};

}  // namespace Quillbay::Network::Testing
