#include "ui/usage/feedback_prompt_state.h"

#include <optional>
#include <utility>

#include "ui/usage/registry_counter.h"

namespace Quillbay::UI {

FeedbackPromptState::FeedbackPromptState(Components::UserRegistryKey registryKey)
    : key(std::move(registryKey)) {}

bool FeedbackPromptState::Shown() const {
  Components::RegistryValue value;
  return key.ReadValue(kFeedbackPromptShownValue, 4, value) == 0 &&
         value.type == Components::kRegistryDword && value.data.size() == 4 &&
         (value.data[0] | value.data[1] | value.data[2] | value.data[3]) != 0;
}

bool FeedbackPromptState::RecordSuccessfulReceive() {
  if (Shown()) return false;
  const std::optional<std::uint64_t> stored =
      ReadRegistryCounter(key, kSuccessfulReceiveCountValue);
  if (!stored) return false;
  const std::uint64_t count = SaturatingIncrement(*stored);
  key.WriteValue(kSuccessfulReceiveCountValue, Components::MakeRegistryQword(count));
  if (count < kFeedbackPromptReceives) return false;
  MarkShown();
  return true;
}

void FeedbackPromptState::MarkShown() {
  key.WriteValue(kFeedbackPromptShownValue, Components::MakeRegistryDword(1));
}

}  // namespace Quillbay::UI
