#include "components/peers/connection_state.h"

namespace Quillbay::Components {

ConnectionStateReport DescribeConnectionState(std::size_t activeSessions, std::size_t sessions,
                                              bool connectPending) {
  if (activeSessions > 0) {
    return {ConnectionState::kConnected,
            L"Connected to " + std::to_wstring(activeSessions) + L" devices"};
  }
  if (sessions == 0 && !connectPending) return {ConnectionState::kDiscovering, kDiscoveringText};
  return {ConnectionState::kConnecting, kDiscoveringText};
}

}  // namespace Quillbay::Components
