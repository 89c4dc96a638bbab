#pragma once
// The peer console: one PeerNetwork driven by text commands, reporting its events as lines,
// for developers and for tests that run peers as separate processes. It sends text items
// straight to the peers; it has no clipboard of its own, so its clipboard sequence number is
// a counter that each local copy and each received item raises.
//
// Commands (Handle) come from one thread; events are written through `writeLine` from the
// session worker, the pairing threads and the command thread, one whole line at a time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "components/sessions/peer_network.h"
#include "ui/console/peer_console_command.h"

namespace Quillbay::UI {

class PeerConsole {
 public:
  using WriteLine = std::function<void(const std::string& line)>;

  // `writeLine` may be called from several threads, one call at a time.
  PeerConsole(const PeerConsoleArguments& arguments, WriteLine writeLine);
  ~PeerConsole();
  PeerConsole(const PeerConsole&) = delete;
  PeerConsole& operator=(const PeerConsole&) = delete;

  // Starts the network; "ready port=N id=ID" on success, an error line on failure.
  bool Start();
  // Runs one command line; false once it was "quit".
  bool Handle(const std::string& line);
  // Answers a waiting pairing question with no, then stops the network (every session is
  // closed, no "DISC" is sent). Idempotent.
  void Stop();

 private:
  // What the network's callbacks reach, on their threads: shared, so that a pairing thread
  // that outlives the console still finds it.
  struct Shared {
    WriteLine writeLine;
    PairingMode pairing = PairingMode::kAsk;
    std::mutex mutex;  // Guards the members below.
    std::condition_variable answered;
    std::string stateLine;
    bool questionOpen = false;
    std::optional<bool> answer;
    bool stopped = false;
  };

  static bool Confirm(const std::shared_ptr<Shared>& shared, const std::wstring& name,
                      const std::wstring& code, bool identityChanged);
  void ListDevices();
  void Connect(const std::string& name);
  void CopyText(const std::string& text);
  void Pair(bool yes);

  const std::shared_ptr<Shared> shared;
  // The stand-in clipboard sequence number, read on the network's receive threads.
  const std::shared_ptr<std::atomic<std::uint32_t>> clipboardSequence;
  Components::PeerNetwork network;
};

}  // namespace Quillbay::UI
