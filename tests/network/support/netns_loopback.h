#pragma once
// A network namespace of the test's own whose loopback carries ::1 and a few more IPv6
// addresses, so that one process can be several hosts to a server: a peer's address is the
// one it connects to. Sockets made by a function given to Run live in the namespace (and stay
// there whoever uses them later); everything else in the process stays outside. Needs root.

#include <functional>
#include <string>
#include <vector>

namespace Quillbay::Testing {

class NetnsLoopback {
 public:
  // Adds `addresses` (IPv6 literals) to the namespace's loopback; on failure `error` says why
  // and nothing is left.
  explicit NetnsLoopback(const std::vector<std::string>& addresses);
  ~NetnsLoopback();
  NetnsLoopback(const NetnsLoopback&) = delete;
  NetnsLoopback& operator=(const NetnsLoopback&) = delete;

  bool Ready() const { return error.empty(); }
  const std::string& Error() const { return error; }

  // Runs `work` on a thread of its own inside the namespace and waits for it; false (with
  // `work` not run) when the thread cannot enter the namespace.
  bool Run(const std::function<void()>& work) const;

 private:
  std::string name;
  std::string error;
};

}  // namespace Quillbay::Testing
