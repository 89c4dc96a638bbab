#include <gtest/gtest.h>

#include "components/stores/paired_device_store.h"
#include "components/stores/wide_path.h"
#include "network/base/app_data_folder.h"

namespace Quillbay::Components {
namespace {

TEST(PairedDeviceStoreHostTest, WithoutACredentialStoreTheDefaultIsAFile) {
  const std::optional<std::filesystem::path> folder = ProgramDataFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(PairedDeviceStore(L"").PairingsPath(),
            WideFromPath(*folder / "connections.conf.pairings"));
}

}  // namespace
}  // namespace Quillbay::Components
