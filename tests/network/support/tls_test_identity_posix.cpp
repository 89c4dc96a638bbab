#include <mutex>

#include "network/tls/tls_identity_posix.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Network::Testing {

void UseTestTlsIdentity() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Removed with its files when the process ends.
    static const Quillbay::Testing::TempFolder folder;
    SetTlsIdentityFolderForTesting(folder.Path());
  });
}

}  // namespace Quillbay::Network::Testing
