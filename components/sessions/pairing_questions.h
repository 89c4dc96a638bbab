#pragma once
// The pairing questions of one peer network, put to the user one at a time by one thread of
// its own: the confirmation may wait for as long as the user takes, so it never runs on the
// session worker. Questions wait in a bounded queue; the question of a session that closes is
// withdrawn, whether it waits or is being asked, so that no question outlives its session.
//
// Anyone on the link can connect and say Hello, so the queue holds at most one question per
// address (a newer one from the same address takes the older one's place), never pushes out a
// question that waits for another's sake, and opens the window at most once a second however
// many questions come and go.
//
// Ask, Withdraw and Stop come from the session worker (Stop also after it ended); the
// confirmation and the answer run on the asking thread, which holds nothing of the session
// layer but what the answer function captures.

#include <chrono>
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
  // A window opens at most this often: Hello-and-close connections asked and withdrew 300
  // questions in 49 s, and the window flashed six times a second.
  static constexpr std::chrono::seconds kWindowInterval{1};
  using Answer = std::function<void(std::uint64_t session, bool accepted)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // A question declined unasked, for the caller to refuse with `reason`.
  struct Declined {
    std::uint64_t session = 0;
    std::string reason;
  };

  // `answer` hears the confirmation's result of every question that was not withdrawn; a
  // missing or throwing confirmation counts as a refusal. `clock` (empty: the steady clock)
  // paces the window, which a person watches in real time; one that moves only when told must
  // call ClockMoved after each move. Starts nothing.
  PairingQuestions(PeerNetwork::PairingConfirmation confirm, Answer answer, Clock clock = {});
  ~PairingQuestions();
  PairingQuestions(const PairingQuestions&) = delete;
  PairingQuestions& operator=(const PairingQuestions&) = delete;

  // Queues the question of `session`, whose peer connected from `address`, starting the asking
  // thread when none runs. A question from the same address that waits leaves the queue unasked
  // for it; when kMaxWaiting questions from other addresses wait, this one is not queued. The
  // question that left, or this one, is returned for the caller to decline. Throws
  // std::system_error when the thread cannot start.
  std::optional<Declined> Ask(std::uint64_t session, const std::string& address,
                              PairingQuestion question);

  // The session closed: its question leaves the queue, or its confirmation is told it was
  // withdrawn. No answer follows. False when the session had no question.
  bool Withdraw(std::uint64_t session);

  // The clock moved: a window held back for the pace may open now.
  void ClockMoved();

  // Withdraws every question and joins the asking thread. Idempotent; later questions are
  // refused with std::system_error.
  void Stop();

 private:
  struct Waiting {
    std::uint64_t session = 0;
    std::string address;
    PairingQuestion question;
  };

  void Run();
  // Under the lock: waits until a question waits and the pace lets its window open; false
  // when stopping.
  bool AwaitTurn(std::unique_lock<std::mutex>& lock);

  const PeerNetwork::PairingConfirmation confirm;
  const Answer answer;
  const Clock clock;

  std::mutex mutex;  // Guards everything below.
  std::condition_variable wake;
  std::deque<Waiting> waiting;     // Oldest first; at most kMaxWaiting.
  std::uint64_t askedSession = 0;  // The session whose question is being asked; 0 for none.
  std::shared_ptr<PairingWithdrawal> askedWithdrawal;               // Its withdrawal.
  std::optional<std::chrono::steady_clock::time_point> lastOpened;  // The last window's.
  bool stopping = false;
  std::thread thread;
};

}  // namespace Quillbay::Components
