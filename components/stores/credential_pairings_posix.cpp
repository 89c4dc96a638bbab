// Host build: there is no credential store; the paired-device store keeps its file instead.
#include "components/stores/credential_pairings.h"

namespace Quillbay::Components {

std::unique_ptr<PairingBackEnd> MakeCredentialPairings(std::wstring) { return nullptr; }

}  // namespace Quillbay::Components
