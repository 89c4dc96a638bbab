#pragma once
// A clipboard for the clipboard-access contract tests, with the means to act as another program
// on it. The same table of tests runs over every rig: the in-memory clipboard on both builds,
// and the real clipboard (under Wine) on the windows build.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "components/clipboard/clipboard_access.h"
#include "components/clipboard/system_clipboard.h"

namespace Quillbay::Testing {

// One format of a copy: a registered format by name, or a standard one by id.
struct RigFormat {
  std::string name;
  Components::ClipboardFormat id = 0;
  std::vector<std::uint8_t> data;
};

class ClipboardRig {
 public:
  virtual ~ClipboardRig() = default;

  virtual std::unique_ptr<Components::ClipboardAccess> NewAccess() = 0;
  // The clipboard the accesses work on, for code written over the system clipboard itself.
  virtual std::shared_ptr<Components::SystemClipboard> Clipboard() = 0;
  // A window that an access may listen on and write from.
  virtual void* Window() = 0;
  // Another program empties the clipboard and sets these formats in this order, as one copy.
  virtual void CopyAsAnotherProgram(const std::vector<RigFormat>& formats) = 0;
  // Forgets the updates that reached Window() so far.
  virtual void ForgetUpdates() = 0;
  // Whether an update reaches Window() (waiting a while for it, as a hang guard only).
  virtual bool UpdateArrives() = 0;
  // Runs `action` while another thread holds the clipboard open.
  virtual void WhileHeldOpen(const std::function<void()>& action) = 0;
};

struct ClipboardRigMaker {
  std::string name;  // Letters only: it names the tests.
  std::function<std::unique_ptr<ClipboardRig>()> make;
};

// Test names come from this, not from the bytes of the maker.
inline void PrintTo(const ClipboardRigMaker& maker, std::ostream* out) { *out << maker.name; }

// The in-memory clipboard, on both builds.
std::unique_ptr<ClipboardRig> MakeMemoryClipboardRig();
// Every rig of this build.
std::vector<ClipboardRigMaker> ClipboardRigs();

}  // namespace Quillbay::Testing
