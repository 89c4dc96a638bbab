#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <thread>

#include "tests/network/support/netns_link.h"
#include "tests/network/support/netns_loopback.h"

namespace Quillbay::Testing {

NetnsLoopback::NetnsLoopback(const std::vector<std::string>& addresses) {
  if (geteuid() != 0) {
    error = "creating a network namespace needs root";
    return;
  }
  // Unique per process: ctest runs test processes side by side.
  name = "qbtcp" + std::to_string(getpid());
  std::vector<std::string> steps = {"ip netns add " + name, "ip -n " + name + " link set lo up"};
  for (const std::string& address : addresses) {
    steps.push_back("ip -n " + name + " -6 addr add " + address + "/128 dev lo nodad");
  }
  for (const std::string& step : steps) {
    if (!RunCommand(step)) {
      error = "setup step failed: " + step;
      RunCommand("ip netns del " + name);
      return;
    }
  }
}

NetnsLoopback::~NetnsLoopback() {
  if (error.empty()) RunCommand("ip netns del " + name);
}

bool NetnsLoopback::Run(const std::function<void()>& work) const {
  if (!error.empty()) return false;
  bool entered = false;
  std::thread inside([&] {
    // A network namespace is a property of each thread, so only this one moves.
    const int handle = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    entered = handle >= 0 && setns(handle, CLONE_NEWNET) == 0;
    if (handle >= 0) close(handle);
    if (entered) work();
  });
  inside.join();
  return entered;
}

}  // namespace Quillbay::Testing
