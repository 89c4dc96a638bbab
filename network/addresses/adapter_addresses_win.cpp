// Win32: IP Helper's GetAdaptersAddresses.
#include "network/addresses/adapter_addresses_win.h"

namespace Quillbay::Network {
namespace {

// Enough for a handful of adapters; a larger need is reported by the first call.
constexpr ULONG kFirstBufferBytes = 15'360;

}  // namespace

std::vector<unsigned char> ReadAdapterAddresses(ULONG family, ULONG flags) {
  ULONG size = kFirstBufferBytes;
  std::vector<unsigned char> buffer(size);
  ULONG result = GetAdaptersAddresses(
      family, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  if (result == ERROR_BUFFER_OVERFLOW) {
    buffer.assign(size, 0);
    result = GetAdaptersAddresses(family, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) buffer.clear();
  return buffer;
}

}  // namespace Quillbay::Network
