#include "components/sessions/pairing_confirmation.h"

#include <mutex>
#include <thread>

namespace Quillbay::Components {
namespace {

std::mutex& ConfirmationLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void AskPairingConfirmation(PairingQuestion question, PeerNetwork::PairingConfirmation confirm,
                            std::function<void(bool accepted)> answer) {
  std::thread([question = std::move(question), confirm = std::move(confirm),
               answer = std::move(answer)] {
    bool accepted = false;
    {
      std::lock_guard lock(ConfirmationLock());
      try {
        accepted = confirm &&
                   confirm(question.peerName, question.verificationCode, question.identityChanged);
      } catch (...) {
        accepted = false;
      }
    }
    answer(accepted);
  }).detach();
}

}  // namespace Quillbay::Components
