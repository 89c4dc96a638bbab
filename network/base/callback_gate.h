#pragma once
// Counts the calls that other threads make into an object through callbacks, so that its
// owner can wait for them to leave before it clears or frees what they use. Callbacks hold
// the gate by shared_ptr: one that arrives after the owner is gone touches only the gate.
//
// A thread that holds a pass and then waits on the same gate (a callback that ends up
// stopping its owner) is not waited for; it would otherwise wait for itself.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace Quillbay::Network {

class CallbackGate {
 public:
  // Held for the length of one callback.
  class Pass {
   public:
    Pass(Pass&& other) noexcept;
    Pass& operator=(Pass&&) = delete;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass();

   private:
    friend class CallbackGate;
    explicit Pass(CallbackGate* gate) : gate(gate) {}
    CallbackGate* gate;  // Null once moved from; the gate outlives every pass it gave.
  };

  CallbackGate() = default;
  CallbackGate(const CallbackGate&) = delete;
  CallbackGate& operator=(const CallbackGate&) = delete;

  // A pass while the gate is open; none once it is closed.
  std::optional<Pass> Enter();

  // Waits until no other thread holds a pass.
  void WaitIdle();

  // Refuses every later Enter, then waits as WaitIdle does.
  void Close();

 private:
  void Leave();
  std::size_t HeldByThisThread() const;

  std::mutex mutex;  // Guards inside and closed.
  std::condition_variable left;
  std::size_t inside = 0;  // Passes held, by all threads.
  bool closed = false;
};

}  // namespace Quillbay::Network
