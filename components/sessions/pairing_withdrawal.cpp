/*
 * Keeps a one-way withdrawn flag and a single notify function under one mutex, so that a
 * subscription racing with the withdrawal still hears of it.
 */
#include "components/sessions/pairing_withdrawal.h"

#include <utility>

namespace Quillbay::Components {

bool PairingWithdrawal::Withdrawn() const {
  std::lock_guard lock(mutex);
  return withdrawn;
}

PairingWithdrawal::Subscription PairingWithdrawal::Subscribe(std::function<void()> function) const {
  SetNotify(std::move(function));
  return Subscription(*this);
}

void PairingWithdrawal::SetNotify(std::function<void()> function) const {
  std::lock_guard lock(mutex);
  notify = std::move(function);
  // Emptied before the call, so that a second path finds nothing to run.
  if (withdrawn && notify) std::exchange(notify, nullptr)();
}

bool PairingWithdrawal::Withdraw() {
  std::lock_guard lock(mutex);
  if (withdrawn) return false;
  withdrawn = true;
  if (notify) std::exchange(notify, nullptr)();
  return true;
}

}  // namespace Quillbay::Components
