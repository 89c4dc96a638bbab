#pragma once
// Asks the user whether to pair with a peer, off the session worker: the question may wait
// for as long as the user takes. Each request runs on a detached thread of its own, and the
// questions of the whole process are put one at a time, so that two pairing windows never
// stand side by side.

#include <functional>
#include <string>

#include "components/sessions/peer_network.h"

namespace Quillbay::Components {

struct PairingQuestion {
  std::wstring peerName;
  std::wstring verificationCode;
  bool identityChanged = false;
};

// Calls `confirm` with the question on a new detached thread, under the process's
// confirmation lock, then `answer` with its result on that thread. A missing or throwing
// `confirm` counts as a refusal. The thread holds nothing but copies: `answer` must reach its
// owner only through weak references. Throws std::system_error when no thread can be started.
void AskPairingConfirmation(PairingQuestion question, PeerNetwork::PairingConfirmation confirm,
                            std::function<void(bool accepted)> answer);

}  // namespace Quillbay::Components
