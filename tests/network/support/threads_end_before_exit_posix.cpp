// A connection whose last reference goes on its own receive thread detaches that thread, which
// then ends by itself a moment later. A test that ends just then would let the program exit
// while the thread still holds its OpenSSL state, and the leak checker would report it. So
// before the program ends, wait (bounded) until every thread that tests started has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>

#include "tests/support/process_entries_posix.h"
#include "tests/support/wait_until.h"

namespace {

using Quillbay::Testing::ThreadCount;

class ThreadsEndBeforeExit : public testing::Environment {
 public:
  void SetUp() override { threadsBefore = ThreadCount(); }
  void TearDown() override {
    // Not an assertion: a test that leaves a thread behind is caught by its own checks.
    Quillbay::Testing::WaitUntil([&] { return ThreadCount() <= threadsBefore; },
                                 std::chrono::seconds(10));
  }

 private:
  std::size_t threadsBefore = 0;
};

testing::Environment* const registered =
    testing::AddGlobalTestEnvironment(new ThreadsEndBeforeExit);

}  // namespace
