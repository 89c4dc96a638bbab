#pragma once
// The session layer's log lines: tag "Session", and the "[host]:port" text that names a
// connection in them.

#include <string>

#include "network/log/log.h"
#include "network/tcp/tcp_connection.h"

namespace Quillbay::Components {

inline void SessionLog(const std::string& message, Network::LogLevel level = Network::kLogInfo) {
  Network::Log("Session", message, level);
}

// A line about one connection's session: not written while the connection is quiet (a peer
// that connects too often to log each connection, until it pairs).
inline void SessionLogFor(const Network::TcpConnection& connection, const std::string& message,
                          Network::LogLevel level = Network::kLogInfo) {
  if (!connection.QuietLog()) SessionLog(message, level);
}

inline std::string FormatEndpoint(const Network::TcpConnection& connection) {
  return "[" + connection.EndpointHost() + "]:" + std::to_string(connection.EndpointPort());
}

}  // namespace Quillbay::Components
