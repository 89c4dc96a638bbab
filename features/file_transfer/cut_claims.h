#pragma once
// Which Cuts of this computer's clipboard a transfer has taken. Every session offers the
// clipboard's files to its own peer, so one Cut may be offered to several peers; the first
// transfer that starts takes the files, and every other session must withdraw its offer of
// them at once, or a second peer could take files that are about to be deleted. A Cut is known
// by the clipboard sequence number of its file list, the same for every session.
//
// Shared by the file-transfer managers of one service; thread-safe. Listeners are called on
// the claiming manager's thread with no lock held; Unsubscribe waits for a call of that
// listener that is under way, so a listener never runs once its owner is gone.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace Quillbay::Components::Files {

class CutClaims {
 public:
  // Told of the clipboard sequence number of a Cut that another manager's transfer took.
  using Listener = std::function<void(std::uint32_t clipboardSequence)>;

  CutClaims() = default;
  CutClaims(const CutClaims&) = delete;
  CutClaims& operator=(const CutClaims&) = delete;

  // Adds a listener; the id names it to Claim and Unsubscribe.
  std::uint64_t Subscribe(Listener listener);
  void Unsubscribe(std::uint64_t id);

  // True for the first claim of the Cut of clipboard state `clipboardSequence`, by the
  // listener `claimant`, whose every fellow is then told; false once it was claimed. The
  // newest kRemembered claims are kept.
  bool Claim(std::uint32_t clipboardSequence, std::uint64_t claimant);
  bool IsClaimed(std::uint32_t clipboardSequence) const;

 private:
  // A clipboard holds one Cut at a time; this many are kept for offers still on their way.
  static constexpr std::size_t kRemembered = 64;

  mutable std::mutex mutex;  // Guards everything below.
  std::condition_variable callsEnded;
  std::map<std::uint64_t, Listener> listeners;
  std::map<std::uint64_t, int> calling;  // Calls under way, by listener.
  std::uint64_t nextId = 1;
  std::deque<std::uint32_t> claimed;  // Oldest first.
};

}  // namespace Quillbay::Components::Files
