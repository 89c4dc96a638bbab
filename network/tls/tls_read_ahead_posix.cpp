// Linux: shutting a TCP socket's receive side down makes it readable at once (recv returns 0),
// which ends a poll that waits for it.
#include "network/tls/tls_read_ahead.h"

namespace Quillbay::Network {

bool TlsReadAhead::WaitsWithoutSlices() { return true; }

}  // namespace Quillbay::Network
