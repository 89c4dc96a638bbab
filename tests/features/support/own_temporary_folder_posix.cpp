// Host build: this test program keeps its temporary files in a folder of its own under the
// caller's temporary folder. The managers made without a marker folder of the test's write the
// one fixed marker folder of the temporary folder, and the last manager of a process deletes
// it: another program on the machine that does the same (another run of these tests, a peer
// console) would otherwise take that folder from under this program's managers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class OwnTemporaryFolder final : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* caller = std::getenv("TMPDIR");
    if (caller != nullptr) callerFolder = caller;
    std::string pattern =
        (callerFolder.empty() ? std::string("/tmp") : callerFolder) + "/quillbay-features-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "no temporary folder of this program's own";
    folder = pattern;
    // Before any test starts a thread, which may read the environment.
    ASSERT_EQ(setenv("TMPDIR", folder.c_str(), 1), 0);
  }

  void TearDown() override {
    if (folder.empty()) return;
    if (callerFolder.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", callerFolder.c_str(), 1);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

 private:
  std::string callerFolder;  // Empty when TMPDIR was not set.
  std::string folder;
};

// Registered before main runs; GoogleTest owns and deletes it.
[[maybe_unused]] const ::testing::Environment* const kOwnTemporaryFolder =
    ::testing::AddGlobalTestEnvironment(new OwnTemporaryFolder);

}  // namespace
