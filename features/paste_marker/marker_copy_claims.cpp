#include "features/paste_marker/marker_copy_claims.h"

#include <algorithm>

namespace Quillbay::Components::Files {

void MarkerCopyClaims::SetHolding(const void* holder, bool holding) {
  std::lock_guard lock(mutex);
  if (holding) {
    holders.insert(holder);
  } else {
    holders.erase(holder);
  }
}

bool MarkerCopyClaims::AnyHolding() const {
  std::lock_guard lock(mutex);
  return !holders.empty();
}

bool MarkerCopyClaims::TakeLeftover(const std::string& identity) {
  std::lock_guard lock(mutex);
  if (std::find(taken.begin(), taken.end(), identity) != taken.end()) return false;
  taken.push_back(identity);
  if (taken.size() > kRemembered) taken.pop_front();
  return true;
}
void MarkerCopyClaims::ReleaseLeftover(const std::string& identity) {
  std::lock_guard lock(mutex);
  taken.erase(std::remove(taken.begin(), taken.end(), identity), taken.end());
}

}  // namespace Quillbay::Components::Files
