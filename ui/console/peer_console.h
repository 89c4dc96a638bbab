#pragma once
// The peer console: the share-clipboard service over this computer's clipboard (the host
// build's in-memory clipboard, the real one on Windows), driven by text commands and reporting
// its events as lines, for developers and for tests that run peers as separate processes. A
// thread of its own stands in for the tray's UI thread and its 50 ms timer; the commands copy
// to the clipboard as another program would, and read it.
//
// Commands (Handle) come from one thread, between Start and Stop; events are written through
// `writeLine` from the session worker, the pairing threads, the UI thread and the command
// thread, one whole line at a time.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "features/share_clipboard/share_clipboard_service.h"
#include "ui/console/console_ui_thread.h"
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

  // Starts the UI thread and the service on it; "ready port=N id=ID" on success, an error
  // line on failure.
  bool Start();
  // Runs one command line; false once it was "quit".
  bool Handle(const std::string& line);
  // Stops the service on its UI thread: every session is closed (no "DISC" is sent) and a
  // waiting pairing question is withdrawn, not answered. Idempotent.
  void Stop();

 private:
  // What the network's callbacks reach, on their threads: shared, so that a pairing thread
  // that outlives the console still finds it.
  struct Shared {
    WriteLine writeLine;
    PairingMode pairing = PairingMode::kAsk;
    std::mutex mutex;  // Guards the members below.
    std::condition_variable answered;
    Components::ConnectionState state = Components::ConnectionState::kStopped;
    std::wstring stateText;
    bool questionOpen = false;
    std::optional<bool> answer;
    bool withdrawn = false;  // The open question's session closed.
    // The newest file offer a peer sent, for the "offer" line once it can be pasted.
    struct Offer {
      std::uint64_t session = 0;
      std::uint32_t files = 0;
      bool cut = false;
    };
    std::optional<Offer> lastOffer;
  };

  static bool Confirm(const std::shared_ptr<Shared>& shared, const std::wstring& name,
                      const std::wstring& code, bool identityChanged,
                      const Components::PairingWithdrawal& withdrawal);
  bool StartService(void* window);
  void OnTimer();  // On the UI thread.
  // On the UI thread: whether OnTimer has work on its next tick (see ConsoleUiThread).
  bool TimerBusy();
  std::wstring TransferSummary();
  void ListDevices();
  void Connect(const std::string& name);
  void Disconnect(const std::string& name);
  void PrintState();
  void Copy(CopyKind kind, const std::string& textOrFile);
  void Pair(bool yes);
  void CopyFiles(const std::vector<std::string>& paths, bool cut);
  void Paste(const std::string& folder);
  void ListTransfers();
  void CancelTransfer(const std::string& id);
  void Choose(std::uint32_t choice, bool all);
  // On the UI thread: an "offer" line for each offer that reached the clipboard, a "transfer"
  // line for each row that changed, a "conflict" line for a new question.
  void ReportFileTransfers(const std::vector<std::uint32_t>& notified);

  const std::shared_ptr<Shared> shared;
  const std::shared_ptr<Components::SystemClipboard> clipboard;
  Features::ShareClipboardService service;
  // What the UI thread last reported: rows by id, and the open question's id.
  std::map<std::string, Features::TransferStatus> shownRows;
  std::string shownConflict;
  ConsoleUiThread uiThread;  // Declared last: stopped first.
};

}  // namespace Quillbay::UI
