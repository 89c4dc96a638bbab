/*
 * Keeps the managers in joining order and, separately, the set of those holding an offer; each
 * call takes the one mutex for its whole run.
 */
#include "features/paste_marker/marker_copy_claims.h"

#include <algorithm>

namespace Quillbay::Components::Files {

void MarkerCopyClaims::Join(const void* manager) {
  std::lock_guard lock(mutex);
  members.push_back(manager);
}

void MarkerCopyClaims::Leave(const void* manager) {
  std::lock_guard lock(mutex);
  members.erase(std::remove(members.begin(), members.end(), manager), members.end());
  // A holder left behind would keep AnyHolding true after its manager is gone.
  holders.erase(manager);
}

bool MarkerCopyClaims::IsSweeper(const void* manager) const {
  std::lock_guard lock(mutex);
  // front() is undefined on an empty vector, so emptiness is tested first.
  return !members.empty() && members.front() == manager;
}

void MarkerCopyClaims::SetHolding(const void* manager, bool holding) {
  std::lock_guard lock(mutex);
  if (holding) {
    holders.insert(manager);
  } else {
    holders.erase(manager);
  }
}

bool MarkerCopyClaims::AnyHolding() const {
  std::lock_guard lock(mutex);
  return !holders.empty();
}

}  // namespace Quillbay::Components::Files
