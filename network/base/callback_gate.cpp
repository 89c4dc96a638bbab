#include "network/base/callback_gate.h"

#include <algorithm>
#include <vector>

namespace Quillbay::Network {
namespace {

// The gates whose passes this thread holds, one entry per pass.
thread_local std::vector<const CallbackGate*> heldGates;

}  // namespace

CallbackGate::Pass::Pass(Pass&& other) noexcept : gate(other.gate) { other.gate = nullptr; }

CallbackGate::Pass::~Pass() {
  if (gate != nullptr) gate->Leave();
}

std::optional<CallbackGate::Pass> CallbackGate::Enter() {
  std::lock_guard lock(mutex);
  if (closed) return std::nullopt;
  ++inside;
  heldGates.push_back(this);
  return Pass(this);
}

void CallbackGate::Leave() {
  const auto held = std::find(heldGates.rbegin(), heldGates.rend(), this);
  if (held != heldGates.rend()) heldGates.erase(std::next(held).base());
  std::lock_guard lock(mutex);
  --inside;
  left.notify_all();
}

std::size_t CallbackGate::HeldByThisThread() const {
  return static_cast<std::size_t>(std::count(heldGates.begin(), heldGates.end(), this));
}

void CallbackGate::WaitIdle() {
  const std::size_t own = HeldByThisThread();
  std::unique_lock lock(mutex);
  left.wait(lock, [&] { return inside <= own; });
}

void CallbackGate::Close() {
  {
    std::lock_guard lock(mutex);
    closed = true;
  }
  WaitIdle();
}

}  // namespace Quillbay::Network
