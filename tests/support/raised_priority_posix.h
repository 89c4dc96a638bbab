#pragma once
// Runs the calling thread, and every thread it starts from now on, before the other programs of
// the test run. The peers of a test stand for computers of their own, and the sending and
// heartbeat rules they test give up on a peer that shows nothing for seconds: on a machine busy
// with the rest of the suite, a peer left without a turn for that long would be judged stalled
// when it is not. Only a privileged run (as the suite runs) may raise a thread's priority;
// elsewhere nothing changes.

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace Quillbay::Testing {

class RaisedPriority {
 public:
  RaisedPriority() {
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (errno == 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kRaised) == 0) {
      before = current;
      raised = true;
    }
  }
  ~RaisedPriority() {
    if (raised) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), before);
  }
  RaisedPriority(const RaisedPriority&) = delete;
  RaisedPriority& operator=(const RaisedPriority&) = delete;

 private:
  static constexpr int kRaised = -10;
  int before = 0;
  bool raised = false;
};

}  // namespace Quillbay::Testing
