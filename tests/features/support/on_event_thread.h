#pragma once
// Runs a test's code on a file-transfer manager's event thread, between its events, and waits
// for it: the manager's session state belongs to that thread.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "features/file_transfer/file_transfer_manager.h"
#include "features/file_transfer/file_transfer_manager_impl.h"

namespace Quillbay::Components::Files::Testing {

// Fails the test when the event thread does not run `body` within 20 s.
inline void RunOnEventThread(FileTransferManager& manager,
                             const std::function<void(FileTransferManager::Impl&)>& body) {
  FileTransferManager::Impl& impl = manager.ImplForTesting();
  std::promise<void> ran;
  std::future<void> done = ran.get_future();
  impl.Post([&] {
    body(impl);
    ran.set_value();
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

}  // namespace Quillbay::Components::Files::Testing
