#pragma once
// Decides, once per installation, that the tray should open the Feedback window: at the tenth
// successful receive (SuccessfulReceiveCount, REG_QWORD), unless FeedbackPromptShown (REG_DWORD)
// says it was shown or feedback was sent. The state lives in the registry; UI thread only.

#include <cstdint>
#include <string>

#include "components/stores/user_registry.h"

namespace Quillbay::UI {

inline constexpr wchar_t kSuccessfulReceiveCountValue[] = L"SuccessfulReceiveCount";
inline constexpr wchar_t kFeedbackPromptShownValue[] = L"FeedbackPromptShown";
inline constexpr std::uint64_t kFeedbackPromptReceives = 10;

class FeedbackPromptState {
 public:
  explicit FeedbackPromptState(Components::UserRegistryKey key);

  // Counts one successful receive; true exactly when the prompt should open now (it is then
  // recorded as shown). A count that cannot be read counts nothing.
  bool RecordSuccessfulReceive();
  // The prompt was shown or feedback was sent: it never opens again.
  void MarkShown();

 private:
  bool Shown() const;

  const Components::UserRegistryKey key;
};

}  // namespace Quillbay::UI
