#pragma once
// Which file-transfer manager of a process may take a pasted copy of the paste marker. Every
// manager of a process puts the same marker file on the clipboard and hears of every copy
// pasted anywhere; a copy belongs to the manager whose peer's offer is on the clipboard, and
// one that no manager's offer claims (its offer was withdrawn, its session ended, it was
// pasted from an old clipboard) is removed by one manager, the sweeper, which tells the user
// that there is nothing to paste.
//
// Shared by the managers of one service; thread-safe.

#include <mutex>
#include <set>
#include <vector>

namespace Quillbay::Components::Files {

class MarkerCopyClaims {
 public:
  MarkerCopyClaims() = default;
  MarkerCopyClaims(const MarkerCopyClaims&) = delete;
  MarkerCopyClaims& operator=(const MarkerCopyClaims&) = delete;

  // A manager comes and goes; the one that came first of those left is the sweeper.
  void Join(const void* manager);
  void Leave(const void* manager);
  bool IsSweeper(const void* manager) const;
  // Whether `manager` holds a peer's offer whose marker is on the clipboard.
  void SetHolding(const void* manager, bool holding);
  bool AnyHolding() const;

 private:
  mutable std::mutex mutex;          // Guards members and holders.
  std::vector<const void*> members;  // In the order they joined.
  std::set<const void*> holders;
};

}  // namespace Quillbay::Components::Files
