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

PairingQuestions::PairingQuestions(PeerNetwork::PairingConfirmation confirm, Answer answer)
    : confirm(std::move(confirm)), answer(std::move(answer)) {}

PairingQuestions::~PairingQuestions() { Stop(); }

std::optional<std::uint64_t> PairingQuestions::Ask(std::uint64_t session,
                                                   PairingQuestion question) {
  std::optional<std::uint64_t> dropped;
  {
    std::lock_guard lock(mutex);
    if (stopping) {
      throw std::system_error(std::make_error_code(std::errc::operation_canceled),
                              "pairing questions stopped");
    }
    if (!thread.joinable()) thread = std::thread([this] { Run(); });
    if (waiting.size() >= kMaxWaiting) {
      dropped = waiting.front().session;
      waiting.pop_front();
    }
    waiting.push_back({session, std::move(question)});
  }
  wake.notify_all();
  return dropped;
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
      wake.wait(lock, [this] { return stopping || !waiting.empty(); });
      if (stopping) return;
      next = std::move(waiting.front());
      waiting.pop_front();
      askedSession = next.session;
      askedWithdrawal = withdrawal;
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

}  // namespace Quillbay::Components
