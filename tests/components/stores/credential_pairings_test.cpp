#include "components/stores/credential_pairings.h"

#include <gtest/gtest.h>

#include "tests/components/support/store_test_support.h"

namespace Quillbay::Components {
namespace {

using Result = PairingCheckResult;
using Bytes = std::vector<std::uint8_t>;

TEST(CredentialPairingsTest, BlobLayoutAndNameLimits) {
  const Bytes blob = BuildPairingBlob(Testing::FilledKey(0xAB), "Desk");
  ASSERT_EQ(blob.size(), 37u);
  EXPECT_EQ(blob[0], 1);
  EXPECT_EQ(Bytes(blob.begin() + 1, blob.begin() + 33), Bytes(32, 0xAB));
  EXPECT_EQ(Bytes(blob.begin() + 33, blob.end()), (Bytes{'D', 'e', 's', 'k'}));

  EXPECT_EQ(BuildPairingBlob(Testing::FilledKey(1), std::string(1023, 'n')).size(), 33u + 1023);
  EXPECT_EQ(BuildPairingBlob(Testing::FilledKey(1), std::string(1024, 'n')).size(), 33u + 1024);
  EXPECT_TRUE(BuildPairingBlob(Testing::FilledKey(1), std::string(1025, 'n')).empty());
  EXPECT_TRUE(BuildPairingBlob(Testing::FilledKey(1), "").empty());
}

TEST(CredentialPairingsTest, StoredBlobDecides) {
  Bytes exact(33, 0x07);  // No name, still usable.
  exact[0] = 1;
  Bytes versionTwo = exact;
  versionTwo[0] = 2;
  const Bytes withName = BuildPairingBlob(Testing::FilledKey(7), "Desk");
  struct Case {
    Bytes blob;
    Result result;
    const char* why;
  };
  const Case cases[] = {
      {exact, Result::kTrusted, "33 bytes, same key"},
      {withName, Result::kTrusted, "with a name"},
      {BuildPairingBlob(Testing::FilledKey(8), "Desk"), Result::kIdentityChanged, "other key"},
      {versionTwo, Result::kIdentityChanged, "version 2 whatever the key"},
      {Bytes(exact.begin(), exact.end() - 1), Result::kIdentityChanged, "32 bytes"},
      {Bytes{}, Result::kIdentityChanged, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(CheckPairingBlob(c.blob.data(), c.blob.size(), Testing::FilledKey(7)), c.result);
  }
  EXPECT_EQ(CheckPairingBlob(nullptr, 0, Testing::FilledKey(7)), Result::kIdentityChanged);
}

}  // namespace
}  // namespace Quillbay::Components
