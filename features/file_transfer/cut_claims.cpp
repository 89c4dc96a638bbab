/*
 * Claim makes its decision and copies the other listeners under one lock, counts a call under way
 * for each of them, then calls the copies unlocked. Unsubscribe erases its entry first and then
 * waits for that count to clear.
 */
#include "features/file_transfer/cut_claims.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Quillbay::Components::Files {

std::uint64_t CutClaims::Subscribe(Listener listener) {
  std::lock_guard lock(mutex);
  const std::uint64_t id = nextId++;
  listeners.emplace(id, std::move(listener));
  return id;
}

void CutClaims::Unsubscribe(std::uint64_t id) {
  std::unique_lock lock(mutex);
  listeners.erase(id);
  // A listener must not unsubscribe itself from inside its own call: its count falls after it
  // returns, so this wait would never end.
  callsEnded.wait(lock, [&] { return !calling.contains(id); });
}

bool CutClaims::Claim(std::uint32_t clipboardSequence, std::uint64_t claimant) {
  std::vector<std::pair<std::uint64_t, Listener>> told;
  {
    std::lock_guard lock(mutex);
    if (std::find(claimed.begin(), claimed.end(), clipboardSequence) != claimed.end()) {
      return false;
    }
    claimed.push_back(clipboardSequence);
    // The 65th claim pushes out the oldest, whose number would then count as unclaimed again.
    if (claimed.size() > kRemembered) claimed.pop_front();
    for (const auto& [id, listener] : listeners) {
      if (id == claimant) continue;
      told.emplace_back(id, listener);
      ++calling[id];
    }
  }
  for (const auto& [id, listener] : told) {
    listener(clipboardSequence);
    std::lock_guard lock(mutex);
    if (--calling[id] == 0) calling.erase(id);
  }
  callsEnded.notify_all();
  return true;
}

bool CutClaims::IsClaimed(std::uint32_t clipboardSequence) const {
  std::lock_guard lock(mutex);
  return std::find(claimed.begin(), claimed.end(), clipboardSequence) != claimed.end();
}

}  // namespace Quillbay::Components::Files
