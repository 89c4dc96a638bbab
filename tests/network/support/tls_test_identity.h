#pragma once
// Gives the TLS identity of this test process a place of its own before its first use.

namespace Quillbay::Network::Testing {

// Host build: a temporary folder for the whole process, never the user's application-data
// folder. Windows build: the Wine prefix of the test run is the sandbox already, so the
// identity stays in its "MY" store.
void UseTestTlsIdentity();

}  // namespace Quillbay::Network::Testing
