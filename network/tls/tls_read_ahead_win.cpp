// Windows: Winsock does not promise that a shutdown ends a select that already waits, so the
// read-ahead waits in slices and looks at its stop flag between them.
#include "network/tls/tls_read_ahead.h"

namespace Quillbay::Network {

bool TlsReadAhead::WaitsWithoutSlices() { return false; }

}  // namespace Quillbay::Network
