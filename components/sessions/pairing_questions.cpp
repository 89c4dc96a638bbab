#include "components/sessions/pairing_questions.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace Quillbay::Components {
namespace {

// Two peer networks in one process (tests run several) still put one question at a time.
std::mutex& ConfirmationLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

PairingQuestions::PairingQuestions(PeerNetwork::PairingConfirmation confirm, Answer answer,
                                   Clock givenClock)
    : confirm(std::move(confirm)),
      answer(std::move(answer)),
      clock(givenClock ? std::move(givenClock) : [] { return std::chrono::steady_clock::now(); }) {}

PairingQuestions::~PairingQuestions() { Stop(); }

std::optional<PairingQuestions::Declined> PairingQuestions::Ask(std::uint64_t session,
                                                                const std::string& address,
                                                                PairingQuestion question) {
  std::optional<Declined> declined;
  {
    std::lock_guard lock(mutex);
    if (stopping) {
      throw std::system_error(std::make_error_code(std::errc::operation_canceled),
                              "pairing questions stopped");
    }
    if (!thread.joinable()) thread = std::thread([this] { Run(); });
    const auto same = std::find_if(waiting.begin(), waiting.end(),
                                   [&](const Waiting& w) { return w.address == address; });
    if (same != waiting.end()) {
      // The same computer asks again (it reconnected): its older question is stale.
      declined = Declined{same->session, "a newer question came from the same address"};
      waiting.erase(same);
    } else if (waiting.size() >= kMaxWaiting) {
      // Whoever waits already keeps the place: a stranger's question never pushes it out.
      return Declined{session, "more than " + std::to_string(kMaxWaiting) +
                                   " questions waiting; declined unasked"};
    }
    waiting.push_back({session, address, std::move(question)});
  }
  wake.notify_all();
  return declined;
}

bool PairingQuestions::Withdraw(std::uint64_t session) {
  std::shared_ptr<PairingWithdrawal> asked;
  {
    std::lock_guard lock(mutex);
    const auto found = std::find_if(waiting.begin(), waiting.end(),
                                    [&](const Waiting& w) { return w.session == session; });
    if (found != waiting.end()) {
      waiting.erase(found);
      return true;
    }
    if (askedSession != session || session == 0) return false;
    asked = askedWithdrawal;
  }
  return asked->Withdraw();
}

void PairingQuestions::ClockMoved() {
  {
    // Taken so that a thread about to wait sees the move or is woken by it.
    std::lock_guard lock(mutex);
  }
  wake.notify_all();
}

void PairingQuestions::Stop() {
  std::shared_ptr<PairingWithdrawal> asked;
  std::thread ending;
  {
    std::lock_guard lock(mutex);
    stopping = true;
    waiting.clear();
    asked = askedWithdrawal;
    ending = std::move(thread);
  }
  wake.notify_all();
  if (asked) asked->Withdraw();
  if (ending.joinable()) ending.join();
}

void PairingQuestions::Run() {
  for (;;) {
    Waiting next;
    std::shared_ptr<PairingWithdrawal> withdrawal = std::make_shared<PairingWithdrawal>();
    {
      std::unique_lock lock(mutex);
      if (!AwaitTurn(lock)) return;
      next = std::move(waiting.front());
      waiting.pop_front();
      askedSession = next.session;
      askedWithdrawal = withdrawal;
      lastOpened = clock();
    }
    bool accepted = false;
    {
      std::lock_guard oneAtATime(ConfirmationLock());
      // Withdrawn while another network's question held the lock: not put at all.
      if (!withdrawal->Withdrawn()) {
        try {
          accepted = confirm && confirm(next.question.peerName, next.question.verificationCode,
                                        next.question.identityChanged, *withdrawal);
        } catch (...) {
          accepted = false;
        }
      }
    }
    {
      std::lock_guard lock(mutex);
      askedSession = 0;
      askedWithdrawal.reset();
    }
    if (!withdrawal->Withdrawn()) answer(next.session, accepted);
  }
}

bool PairingQuestions::AwaitTurn(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (stopping) return false;
    if (waiting.empty()) {
      wake.wait(lock);
      continue;
    }
    if (!lastOpened) return true;
    const std::chrono::steady_clock::time_point now = clock();
    const std::chrono::steady_clock::time_point due = *lastOpened + kWindowInterval;
    if (now >= due) return true;
    // The clock may be another than the steady clock: the wait is its distance, and a clock
    // that moves otherwise wakes this through ClockMoved.
    wake.wait_for(lock, due - now);
  }
}

}  // namespace Quillbay::Components
