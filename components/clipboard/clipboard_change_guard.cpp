#include "components/clipboard/clipboard_change_guard.h"

#include <utility>

namespace Quillbay::Components {

bool ClipboardChangeGuard::Arm(void* window, std::uint32_t sequence,
                               std::function<void()> callback) {
  if (armed) access->Stop();
  armed = false;
  onChange = nullptr;
  if (!access->Start(window)) return false;
  armedSequence = sequence;
  onChange = std::move(callback);
  armed = true;
  return true;
}

void ClipboardChangeGuard::Check() {
  if (!armed || access->SequenceNumber() == armedSequence || !onChange) return;
  // A copy: the callback may disarm the guard, which clears onChange while it runs.
  const std::function<void()> callback = onChange;
  callback();
}

void ClipboardChangeGuard::Disarm() {
  if (armed) access->Stop();
  armed = false;
  onChange = nullptr;
}

}  // namespace Quillbay::Components
