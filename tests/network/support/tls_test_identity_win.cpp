#include "tests/network/support/tls_test_identity.h"

namespace Quillbay::Network::Testing {

// Test programs run in a private Wine prefix (scripts/wine-run), whose "MY" store holds
// nothing of the user's.
void UseTestTlsIdentity() {}

}  // namespace Quillbay::Network::Testing
