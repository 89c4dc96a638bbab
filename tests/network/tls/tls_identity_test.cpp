#include "network/tls/tls_identity.h"

#include <gtest/gtest.h>

#include "tests/network/support/tls_test_identity.h"

namespace Quillbay::Network {
namespace {

// The device keeps one identity key: the same for every use in a process and, because the
// certificate is stored, after a restart.
TEST(TlsIdentityTest, TheIdentityKeySurvivesARestart) {
  Testing::UseTestTlsIdentity();
  std::string error;
  ASSERT_TRUE(EnsureTlsIdentity(error)) << error;
  const std::optional<Sha256Digest> first = TlsIdentityKeySha256();
  ASSERT_TRUE(first.has_value());
  EXPECT_NE(*first, Sha256Digest{});
  ASSERT_TRUE(EnsureTlsIdentity(error)) << error;
  EXPECT_EQ(TlsIdentityKeySha256(), first);

  ForgetTlsIdentityForTesting();
  EXPECT_FALSE(TlsIdentityKeySha256().has_value()) << "nothing loaded after the restart yet";
  ASSERT_TRUE(EnsureTlsIdentity(error)) << error;
  EXPECT_EQ(TlsIdentityKeySha256(), first);
}

}  // namespace
}  // namespace Quillbay::Network
