#pragma once
// A TcpServerListener that keeps what it is given, for tests. Safe from several threads.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/tcp/tcp_server.h"

namespace Quillbay::Network::Testing {

class RecordingServerListener : public TcpServerListener {
 public:
  void OnAccepted(std::shared_ptr<TcpConnection> connection) override {
    std::lock_guard lock(mutex);
    accepted.push_back(std::move(connection));
  }
  void OnServerError(const std::string& message) override {
    std::lock_guard lock(mutex);
    errors.push_back(message);
  }

  std::vector<std::shared_ptr<TcpConnection>> Accepted() const {
    std::lock_guard lock(mutex);
    return accepted;
  }
  std::vector<std::string> Errors() const {
    std::lock_guard lock(mutex);
    return errors;
  }

 private:
  mutable std::mutex mutex;  // Guards accepted and errors.
  std::vector<std::shared_ptr<TcpConnection>> accepted;
  std::vector<std::string> errors;
};

}  // namespace Quillbay::Network::Testing
