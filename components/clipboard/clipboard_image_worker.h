#pragma once
// A thread that converts clipboard images away from the UI thread: jobs run one at a time in
// the order posted, and `finished` is called on the worker after each, so that the UI thread
// can be woken to collect the result. A job carries its own input and result; nothing here
// knows about images. The owner's thread posts; the destructor drops the jobs not yet started
// and waits for the running one.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Quillbay::Components {

class ClipboardImageWorker {
 public:
  explicit ClipboardImageWorker(std::function<void()> finished);
  ~ClipboardImageWorker();
  ClipboardImageWorker(const ClipboardImageWorker&) = delete;
  ClipboardImageWorker& operator=(const ClipboardImageWorker&) = delete;

  // Runs `job` on the worker after the jobs posted before it.
  void Post(std::function<void()> job);

 private:
  void Run();

  const std::function<void()> finished;
  std::mutex mutex;  // Guards jobs and stopping.
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  std::thread thread;  // Last: it starts once everything above is ready.
};

}  // namespace Quillbay::Components
