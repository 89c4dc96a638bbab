#pragma once
// Keeps a clipboard listener on a window and calls back when the clipboard's sequence number
// differs from the one last seen. It never moves that number itself: the callback's owner does,
// once it has dealt with the change, so that a change it could not read yet is seen again on the
// next Check. Used on the thread that owns the window.

#include <cstdint>
#include <functional>

#include "components/clipboard/clipboard_access.h"

namespace Quillbay::Components {

class ClipboardChangeGuard {
 public:
  // `access` is not owned and outlives the guard.
  explicit ClipboardChangeGuard(ClipboardAccess* access) : access(access) {}
  ~ClipboardChangeGuard() { Disarm(); }
  ClipboardChangeGuard(const ClipboardChangeGuard&) = delete;
  ClipboardChangeGuard& operator=(const ClipboardChangeGuard&) = delete;

  // Starts the access on `window` and treats `sequence` as seen; false (disarmed) when the
  // access cannot listen there.
  bool Arm(void* window, std::uint32_t sequence, std::function<void()> onChange);
  // Calls back when armed and the sequence number is not the one treated as seen.
  void Check();
  void Disarm();

  bool IsArmed() const { return armed; }
  std::uint32_t ArmedSequence() const { return armedSequence; }
  void SetArmedSequence(std::uint32_t sequence) { armedSequence = sequence; }

 private:
  ClipboardAccess* const access;
  std::uint32_t armedSequence = 0;
  bool armed = false;
  std::function<void()> onChange;
};

}  // namespace Quillbay::Components
