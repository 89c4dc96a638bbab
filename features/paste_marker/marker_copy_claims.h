#pragma once
// Which file-transfer manager of a process may take a pasted copy of the paste marker. Every
// manager of a process puts the same marker file on the clipboard and hears of every copy
// pasted anywhere; a copy belongs to the manager whose peer's offer is on the clipboard, and
// one that no manager's offer claims (its offer was withdrawn, its session ended, it was
// pasted from an old clipboard) is removed by exactly one manager, which tells the user that
// there is nothing to paste.
//
// Shared by the managers of one service; thread-safe.

#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string>

namespace Quillbay::Components::Files {

class MarkerCopyClaims {
 public:
  MarkerCopyClaims() = default;
  MarkerCopyClaims(const MarkerCopyClaims&) = delete;
  MarkerCopyClaims& operator=(const MarkerCopyClaims&) = delete;

  // Whether the manager `holder` holds a peer's offer whose marker is on the clipboard.
  void SetHolding(const void* holder, bool holding);
  bool AnyHolding() const;
  // True for the first caller with a copy's identity: that manager removes the copy, then
  // releases the identity, which a later copy may be given. The newest kRemembered identities
  // are kept.
  bool TakeLeftover(const std::string& identity);
  void ReleaseLeftover(const std::string& identity);

 private:
  static constexpr std::size_t kRemembered = 256;

  mutable std::mutex mutex;  // Guards holders and taken.
  std::set<const void*> holders;
  std::deque<std::string> taken;  // Oldest first.
};

}  // namespace Quillbay::Components::Files
