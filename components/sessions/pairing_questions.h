#pragma once
// The pairing questions of one peer network, put to the user one at a time by one thread of
// its own: the confirmation may wait for as long as the user takes, so it never runs on the
// session worker. Questions wait in a bounded queue; the question of a session that closes is
// withdrawn, whether it waits or is being asked, so that no question outlives its session.
//
// Ask, Withdraw and Stop come from the session worker (Stop also after it ended); the
// confirmation and the answer run on the asking thread, which holds nothing of the session
// layer but what the answer function captures.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "components/sessions/pairing_withdrawal.h"
#include "components/sessions/peer_network.h"

namespace Quillbay::Components {

struct PairingQuestion {
  std::wstring peerName;
  std::wstring verificationCode;
  bool identityChanged = false;
};

class PairingQuestions {
 public:
  // More than a user answers in one sitting; a flood of connections that each say Hello and
  // close cannot pile up more.
  static constexpr std::size_t kMaxWaiting = 8;
  using Answer = std::function<void(std::uint64_t session, bool accepted)>;

  // `answer` hears the confirmation's result of every question that was not withdrawn; a
  // missing or throwing confirmation counts as a refusal. Starts nothing.
  PairingQuestions(PeerNetwork::PairingConfirmation confirm, Answer answer);
  ~PairingQuestions();
  PairingQuestions(const PairingQuestions&) = delete;
  PairingQuestions& operator=(const PairingQuestions&) = delete;

  // Queues the question of `session`, starting the asking thread when none runs. When
  // kMaxWaiting questions wait already, the oldest waiting one leaves the queue unasked and its
  // session is returned, for the caller to decline. Throws std::system_error when the thread
  // cannot start.
  std::optional<std::uint64_t> Ask(std::uint64_t session, PairingQuestion question);

  // The session closed: its question leaves the queue, or its confirmation is told it was
  // withdrawn. No answer follows. False when the session had no question.
  bool Withdraw(std::uint64_t session);

  // Withdraws every question and joins the asking thread. Idempotent; later questions are
  // refused with std::system_error.
  void Stop();

 private:
  struct Waiting {
    std::uint64_t session = 0;
    PairingQuestion question;
  };

  void Run();

  const PeerNetwork::PairingConfirmation confirm;
  const Answer answer;

  std::mutex mutex;  // Guards everything below.
  std::condition_variable wake;
  std::deque<Waiting> waiting;     // Oldest first; at most kMaxWaiting.
  std::uint64_t askedSession = 0;  // The session whose question is being asked; 0 for none.
  std::shared_ptr<PairingWithdrawal> askedWithdrawal;  // Its withdrawal.
  bool stopping = false;
  std::thread thread;
};

}  // namespace Quillbay::Components
