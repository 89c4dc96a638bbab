#include "components/stores/paired_device_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "components/stores/wide_path.h"
#include "tests/components/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components {
namespace {

using Result = PairingCheckResult;

// Remembers what reached it, to show what the store refuses before any back end sees it.
class RecordingBackEnd : public PairingBackEnd {
 public:
  explicit RecordingBackEnd(std::vector<std::string>& calls) : calls(calls) {}
  Result Check(const std::string& id, const DeviceKey&) const override {
    calls.push_back("check " + id);
    return Result::kTrusted;
  }
  bool Save(const std::string& id, const std::wstring&, const DeviceKey&) override {
    calls.push_back("save " + id);
    return true;
  }

 private:
  std::vector<std::string>& calls;
};

TEST(PairedDeviceStoreTest, IdsAndNamesRefusedBeforeAnyBackEnd) {
  std::vector<std::string> calls;
  PairedDeviceStore store(std::make_unique<RecordingBackEnd>(calls));
  struct Case {
    std::string id;
    const char* why;
  };
  const Case refused[] = {
      {"", "empty id"},
      {std::string("quillbay-clipboard-aa\0bb", 24), "NUL would cut a credential target short"},
      {"peer\n", "line feed"},
      {"\x01peer", "control byte"},
      {std::string(1, '\x1F'), "unit separator"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(store.Check(c.id, Testing::FilledKey(1)), Result::kUnknown);
    EXPECT_FALSE(store.Save(c.id, L"Name", Testing::FilledKey(1)));
  }
  EXPECT_FALSE(store.Save("peer", L"", Testing::FilledKey(1))) << "empty display name";
  EXPECT_TRUE(calls.empty());

  EXPECT_EQ(store.Check("peer one", Testing::FilledKey(1)), Result::kTrusted);
  EXPECT_TRUE(store.Save("peer one", L"Name", Testing::FilledKey(1)));
  EXPECT_EQ(calls, (std::vector<std::string>{"check peer one", "save peer one"}));
}

TEST(PairedDeviceStoreTest, StoragePathSelectsTheFileBesideIt) {
  Testing::TempFolder folder;
  const std::wstring storage = WideFromPath(folder / "peers" / "connections.conf");
  PairedDeviceStore store(storage);
  EXPECT_EQ(store.PairingsPath(), storage + L".pairings");
  EXPECT_EQ(store.Check("quillbay-clipboard-01", Testing::FilledKey(1)), Result::kUnknown);
  ASSERT_TRUE(store.Save("quillbay-clipboard-01", L"Desk", Testing::FilledKey(1)));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(storage + L".pairings")));

  // Another store over the same path, as after a restart.
  PairedDeviceStore reopened(storage);
  EXPECT_EQ(reopened.Check("quillbay-clipboard-01", Testing::FilledKey(1)), Result::kTrusted);
  EXPECT_EQ(reopened.Check("quillbay-clipboard-01", Testing::FilledKey(2)),
            Result::kIdentityChanged);
}

}  // namespace
}  // namespace Quillbay::Components
