// The Credential Manager back end against the real credential store (Wine keeps one per
// prefix). Each test uses target names of its own and deletes them afterwards.
// <wincred.h> needs the types that <windows.h> declares.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include <gtest/gtest.h>

#include "components/stores/credential_pairings.h"
#include "tests/components/support/store_test_support.h"

namespace Quillbay::Components {
namespace {

using Result = PairingCheckResult;
using Bytes = std::vector<std::uint8_t>;

// Every device id the tests below may leave behind.
constexpr const wchar_t* kIdsUsed[] = {L"quillbay-clipboard-01",
                                       L"quillbay-clipboard-02",
                                       L"peer",
                                       L"a",
                                       L"b",
                                       L"c",
                                       L"exact",
                                       L"v2",
                                       L"short",
                                       L"empty"};

class CredentialPairingsWinTest : public testing::Test {
 protected:
  CredentialPairingsWinTest()
      : prefix(Testing::UniqueTestName(L"Quillbay Clipboard Test ") + L":") {}
  // Deletes by name rather than with CredEnumerateW: Wine's enumeration dereferences a null
  // pointer when another process deletes a credential meanwhile, and test programs share one
  // store when ctest runs them in parallel.
  ~CredentialPairingsWinTest() override {
    for (const wchar_t* id : kIdsUsed) CredDeleteW((prefix + id).c_str(), CRED_TYPE_GENERIC, 0);
  }

  std::unique_ptr<PairingBackEnd> Open() const { return MakeCredentialPairings(prefix); }

  // Writes a credential as another program (or a damaged profile) might have left it.
  void WriteRaw(const std::wstring& id, Bytes blob) const {
    std::wstring target = prefix + id;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = blob.empty() ? nullptr : blob.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&credential, 0));
  }

  const std::wstring prefix;
};

TEST_F(CredentialPairingsWinTest, SavedDeviceIsTrustedAfterReopening) {
  ASSERT_TRUE(Open()->Save("quillbay-clipboard-01", L"Caf\u00E9", Testing::FilledKey(1)));
  const std::unique_ptr<PairingBackEnd> reopened = Open();
  EXPECT_EQ(reopened->Check("quillbay-clipboard-01", Testing::FilledKey(1)), Result::kTrusted);
  EXPECT_EQ(reopened->Check("quillbay-clipboard-01", Testing::FilledKey(2)),
            Result::kIdentityChanged);
  EXPECT_EQ(reopened->Check("quillbay-clipboard-02", Testing::FilledKey(1)), Result::kUnknown);

  ASSERT_TRUE(reopened->Save("quillbay-clipboard-01", L"Desk", Testing::FilledKey(2)));
  EXPECT_EQ(Open()->Check("quillbay-clipboard-01", Testing::FilledKey(2)), Result::kTrusted)
      << "replaced";
}

TEST_F(CredentialPairingsWinTest, CredentialFields) {
  ASSERT_TRUE(Open()->Save("peer", L"Caf\u00E9", Testing::FilledKey(0x5A)));
  PCREDENTIALW credential = nullptr;
  ASSERT_TRUE(CredReadW((prefix + L"peer").c_str(), CRED_TYPE_GENERIC, 0, &credential));
  EXPECT_STREQ(credential->UserName, L"Quillbay Clipboard");
  EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  const Bytes blob(credential->CredentialBlob,
                   credential->CredentialBlob + credential->CredentialBlobSize);
  CredFree(credential);
  ASSERT_EQ(blob.size(), 38u);
  EXPECT_EQ(blob[0], 1);
  EXPECT_EQ(Bytes(blob.begin() + 1, blob.begin() + 33), Bytes(32, 0x5A));
  EXPECT_EQ(Bytes(blob.begin() + 33, blob.end()), (Bytes{'C', 'a', 'f', 0xC3, 0xA9}));
}

TEST_F(CredentialPairingsWinTest, NameLimits) {
  EXPECT_TRUE(Open()->Save("a", std::wstring(1024, L'n'), Testing::FilledKey(1)));
  EXPECT_FALSE(Open()->Save("b", std::wstring(1025, L'n'), Testing::FilledKey(1)));
  EXPECT_FALSE(
      Open()->Save("c", std::wstring(342, static_cast<wchar_t>(0x20AC)), Testing::FilledKey(1)))
      << "342 characters, 1026 bytes of UTF-8";
  EXPECT_EQ(Open()->Check("b", Testing::FilledKey(1)), Result::kUnknown);
}

TEST_F(CredentialPairingsWinTest, MalformedCredentialsCountAsChangedIdentity) {
  Bytes exact(33, 3);
  exact[0] = 1;
  WriteRaw(L"exact", exact);
  Bytes versionTwo = exact;
  versionTwo[0] = 2;
  WriteRaw(L"v2", versionTwo);
  WriteRaw(L"short", Bytes(10, 1));
  WriteRaw(L"empty", {});

  const std::unique_ptr<PairingBackEnd> store = Open();
  EXPECT_EQ(store->Check("exact", Testing::FilledKey(3)), Result::kTrusted)
      << "no name, still read";
  EXPECT_EQ(store->Check("exact", Testing::FilledKey(4)), Result::kIdentityChanged);
  EXPECT_EQ(store->Check("v2", Testing::FilledKey(3)), Result::kIdentityChanged);
  EXPECT_EQ(store->Check("short", Testing::FilledKey(1)), Result::kIdentityChanged);
  EXPECT_EQ(store->Check("empty", Testing::FilledKey(1)), Result::kIdentityChanged);
}

TEST_F(CredentialPairingsWinTest, IdThatIsNotUtf8HasNoCredential) {
  EXPECT_FALSE(Open()->Save("bad\xC3", L"Desk", Testing::FilledKey(1)));
  EXPECT_EQ(Open()->Check("bad\xC3", Testing::FilledKey(1)), Result::kUnknown);
}

TEST_F(CredentialPairingsWinTest, StoreWithoutStoragePathUsesCredentials) {
  EXPECT_TRUE(PairedDeviceStore(L"").PairingsPath().empty());
}

}  // namespace
}  // namespace Quillbay::Components
