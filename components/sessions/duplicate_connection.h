#pragma once
// Two peers that connect to each other at the same moment end up with two connections of one
// pair. Both sides must keep the same one: the connection opened by the device with the
// smaller id (bytewise; a proper prefix is smaller). Both sides reach the same verdict, since
// their comparisons mirror each other, and equal ids never get this far (a Hello with the
// local id is refused). An active session is never displaced.

#include <string>

namespace Quillbay::Components {

// Whether a new connection with the peer `peerId` replaces the existing one; otherwise the new
// one is dropped.
inline bool ReplacesExistingConnection(bool existingActive, bool existingInitiator,
                                       bool newInitiator, const std::string& localId,
                                       const std::string& peerId) {
  return !existingActive && existingInitiator != newInitiator && newInitiator == (localId < peerId);
}

}  // namespace Quillbay::Components
