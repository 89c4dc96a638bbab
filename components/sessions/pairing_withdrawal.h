#pragma once
// Tells a pairing confirmation that its question was withdrawn: the session that asked it is
// gone, so no answer can count any more and the question should leave the screen. One object
// per question; thread-safe.

#include <functional>
#include <mutex>

namespace Quillbay::Components {

class PairingWithdrawal {
 public:
  // Ends the subscription made by Subscribe: once destroyed, its function is not called and is
  // not running.
  class [[nodiscard]] Subscription {
   public:
    explicit Subscription(const PairingWithdrawal& owner) : owner(owner) {}
    ~Subscription() { owner.SetNotify({}); }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

   private:
    const PairingWithdrawal& owner;  // Outlives the subscription.
  };

  PairingWithdrawal() = default;
  PairingWithdrawal(const PairingWithdrawal&) = delete;
  PairingWithdrawal& operator=(const PairingWithdrawal&) = delete;

  bool Withdrawn() const;

  // Calls `notify` once the question is withdrawn: at once when it already is, else on the
  // thread that withdraws it. It runs under this object's lock, so that it never runs after
  // its subscription ended: it must be quick (set a flag, post a message), must not block and
  // must not call this object.
  Subscription Subscribe(std::function<void()> notify) const;

  // The session layer's side; false when it was withdrawn already.
  bool Withdraw();

 private:
  void SetNotify(std::function<void()> notify) const;

  mutable std::mutex mutex;  // Guards withdrawn and notify; held while notify runs.
  bool withdrawn = false;
  mutable std::function<void()> notify;
};

}  // namespace Quillbay::Components
