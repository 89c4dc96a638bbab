// Win32: generic credentials of the Credential Manager (CredReadW, CredWriteW in ADVAPI32).
// The target name is a C string, which is why ids with control bytes never get this far.
// <wincred.h> needs the types that <windows.h> declares.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include "components/stores/credential_pairings.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components {
namespace {

constexpr wchar_t kUserName[] = L"Quillbay Clipboard";

class CredentialPairings : public PairingBackEnd {
 public:
  explicit CredentialPairings(std::wstring targetPrefix) : targetPrefix(std::move(targetPrefix)) {}

  PairingCheckResult Check(const std::string& deviceId, const DeviceKey& key) const override {
    const std::wstring target = TargetName(deviceId);
    if (target.empty()) return PairingCheckResult::kUnknown;
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      return PairingCheckResult::kUnknown;
    }
    const PairingCheckResult result =
        CheckPairingBlob(credential->CredentialBlob, credential->CredentialBlobSize, key);
    CredFree(credential);
    return result;
  }

  bool Save(const std::string& deviceId, const std::wstring& displayName,
            const DeviceKey& key) override {
    std::wstring target = TargetName(deviceId);
    std::vector<std::uint8_t> blob = BuildPairingBlob(key, WideToUtf8(displayName));
    if (target.empty() || blob.empty()) return false;
    std::wstring userName = kUserName;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = blob.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.UserName = userName.data();
    return CredWriteW(&credential, 0) != FALSE;
  }

 private:
  // Empty when the id is not valid UTF-8.
  std::wstring TargetName(const std::string& deviceId) const {
    const std::wstring id = Utf8ToWide(deviceId);
    return id.empty() ? std::wstring() : targetPrefix + id;
  }

  const std::wstring targetPrefix;
};

}  // namespace

std::unique_ptr<PairingBackEnd> MakeCredentialPairings(std::wstring targetPrefix) {
  return std::make_unique<CredentialPairings>(std::move(targetPrefix));
}

}  // namespace Quillbay::Components
