/*
 * Drives the clipboard service from text commands and reports what happens as lines of text. Start
 * brings the service up on the UI thread, whose timer collects notifications and prints changed
 * transfer rows and conflict questions, while Handle runs each command on its caller's thread.
 * What the service's callbacks leave for the timer and the commands sits in Shared under its
 * mutex; shownRows and shownConflict belong to the UI thread and need no lock. Lines are written
 * from several threads with no lock held here, so the given WriteLine must accept concurrent
 * calls.
 */
#include "ui/console/peer_console.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "features/clipboard_file_list/clipboard_file_list.h"
#include "features/share_clipboard/tray_services.h"
#include "network/base/text_encoding.h"
#include "ui/console/console_clipboard.h"
#include "ui/console/console_paste.h"
#include "ui/console/console_window.h"
#include "ui/console/peer_console_events.h"
#include "ui/tray/received_batch.h"

namespace Quillbay::UI {
namespace {

using Components::ClipboardPacket;
using Components::PeerNetwork;

Features::ShareClipboardOptions ConsoleOptions(
    const PeerConsoleArguments& arguments,
    const std::shared_ptr<Components::SystemClipboard>& clipboard,
    PeerNetwork::ClipboardReceived itemReceived,
    decltype(Features::ShareClipboardOptions::fileControlReceived) fileControlReceived,
    const PeerConsole::WriteLine& writeLine, std::function<void(void*)> wakeUi) {
  Features::ShareClipboardOptions options;
  options.wakeUi = std::move(wakeUi);
  options.clipboard = clipboard;
  // Settings and pairings live in the data folder on both builds.
  options.storagePath = Utf8ToWide((arguments.dataFolder / "connections.conf").string());
  options.port = arguments.port;
  // Peers given on the command line stand in for discovery, which is then off.
  options.discoveryEnabled = arguments.peers.empty();
  // Listed peers count as available from the start, since with discovery off nothing announces
  // them. With no peers given the list stays empty and discovery is on.
  for (const StaticPeer& peer : arguments.peers) {
    Components::PeerDevice device;
    device.id = peer.id;
    device.name = Utf8ToWide(peer.name);
    device.address = peer.address;
    device.port = peer.port;
    device.available = true;
    options.network.listedPeers.push_back(std::move(device));
  }
  options.network.deviceName = arguments.name;
  options.itemReceived = std::move(itemReceived);
  options.fileControlReceived = std::move(fileControlReceived);
  options.slowCutRereadForTesting = std::chrono::milliseconds(arguments.slowCutMs);
  options.slowFileStartForTesting = std::chrono::milliseconds(arguments.slowFileStartMs);
  if (arguments.heartbeatTrace) {
    // Captures a copy of writeLine, because the options outlive this call and the caller's
    // reference.
    options.network.heartbeatTrace = [writeLine](const Components::HeartbeatEvent& event) {
      writeLine(HeartbeatLine(event));
    };
  }
  return options;
}

// Paths as the commands write them and as the clipboard lists them: UTF-8 and wide text.
std::filesystem::path PathFromUtf8(const std::string& text) {
  // Goes through u8string because a path built from a plain string on Windows is read in the
  // process's code page, which would garble names outside it.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Returns nothing when the size cannot be had, the file cannot be opened, or it has become shorter
// since it was measured, as the read then falls short. An empty file gives an empty vector, not a
// failure. The error is tested before the allocation, since a failed file_size returns the largest
// value of its type.
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path) {
  const std::filesystem::path file = PathFromUtf8(path);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  std::ifstream stream(file, std::ios::binary);
  if (error || !stream) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

PeerConsole::PeerConsole(const PeerConsoleArguments& arguments, WriteLine writeLine)
    : shared(std::make_shared<Shared>()),
      clipboard(Components::DefaultSystemClipboard()),
      // On the worker, which the service's Stop joins before the service goes.
      service(ConsoleOptions(
          arguments, clipboard,
          [this](const ClipboardPacket::Payload& item) {
            shared->writeLine(ReceivedLine(item, service.LastPeerName()));
          },
          [this](std::uint64_t session, const Components::Files::FileTransferPacket& packet) {
            // Only offers are kept, and each replaces the one before. ReportFileTransfers reads
            // the latest on the UI thread when a files notification comes up, hence the lock.
            if (packet.type != Components::Files::FileTransferType::kOffer) return;
            std::lock_guard lock(shared->mutex);
            shared->lastOffer = Shared::Offer{
                session, static_cast<std::uint32_t>(packet.names.size()), packet.operation == 1};
          },
          writeLine, [this](void*) { uiThread.Wake(); })) {
  // Moved only now that ConsoleOptions has taken its copy for the heartbeat trace. The callbacks
  // above read it through `shared`, and the service does not run before Start.
  shared->writeLine = std::move(writeLine);
  shared->pairing = arguments.pairing;
  shared->stateText = Components::kStoppedText;
}

PeerConsole::~PeerConsole() { Stop(); }

bool PeerConsole::Start() {
  const bool started =
      uiThread.Start({[this](void* window) { return StartService(window); }, [this] { OnTimer(); },
                      [this] { service.OnClipboardUpdate(); }, [this] { service.Stop(); },
                      [this] { service.OnTimer(); }, [this] { return TimerBusy(); }});
  if (!started) {
    shared->writeLine(ErrorLine("peer network did not start"));
    return false;
  }
  shared->writeLine(ReadyLine(service.TcpPort(), service.LocalDeviceId()));
  return true;
}

bool PeerConsole::StartService(void* window) {
  // These callbacks hold the shared state and not `this`, so one that is still running, such as a
  // pairing question waiting for its answer, does not depend on the console object.
  const std::shared_ptr<Shared> events = shared;
  return service.Start(
      window, [events] { events->writeLine(DevicesChangedLine()); },
      [events](Components::ConnectionState state, const std::wstring& text) {
        {
          std::lock_guard lock(events->mutex);
          events->state = state;
          events->stateText = text;
        }
        // Written after the lock is released, so slow output does not hold up a command that needs
        // the mutex.
        events->writeLine(StateLine(state, text));
      },
      [events](const std::wstring& name, const std::wstring& code, bool identityChanged,
               const Components::PairingWithdrawal& withdrawal) {
        return Confirm(events, name, code, identityChanged, withdrawal);
      },
      nullptr);
}

void PeerConsole::OnTimer() {
  service.OnTimer();
  const std::vector<std::uint32_t> kinds = service.TakeReceivedNotifications();
  // Called even when no notification came in, because transfer rows and conflict questions change
  // without one.
  ReportFileTransfers(kinds);
  if (kinds.empty()) return;
  const std::wstring from = service.LastPeerName();
  // A batch gives at most one line, and none when its summary has no balloon text. The line
  // carries the last kind: a batch of three kinds is reported by its third.
  if (SummarizeReceivedBatch(kinds, from, true).balloonText) {
    shared->writeLine(NotifyLine(kinds.back(), from));
  }
}

// Tells the UI thread whether the next tick has work. A row keeps the timer running while its
// phase is not final, or while it differs from what ReportFileTransfers last printed. A finished
// transfer thus gets one more tick to print its last row, after which it no longer counts.
bool PeerConsole::TimerBusy() {
  if (service.HasTimerWork()) return true;
  const Features::FileTransferService* transfers = service.FileTransfers();
  if (!transfers) return false;
  // A running transfer's rows are looked at every tick; a finished one's until it is shown.
  const std::vector<Features::TransferStatus> rows = transfers->Transfers();
  return std::any_of(rows.begin(), rows.end(), [this](const Features::TransferStatus& row) {
    const auto shown = shownRows.find(row.transferId);
    return !Features::IsFinalPhase(row.phase) || shown == shownRows.end() ||
           !(shown->second == row);
  });
}

bool PeerConsole::Confirm(const std::shared_ptr<Shared>& shared, const std::wstring& name,
                          const std::wstring& code, bool identityChanged,
                          const Components::PairingWithdrawal& withdrawal) {
  // The other modes answer at once without opening a question: true for kAccept, false otherwise.
  // The line is still written, so the output shows that a peer asked.
  if (shared->pairing != PairingMode::kAsk) {
    shared->writeLine(PairingLine(name, code, identityChanged));
    return shared->pairing == PairingMode::kAccept;
  }
  {
    std::lock_guard lock(shared->mutex);
    shared->questionOpen = true;
    // Clears what the previous question left behind; an old answer would otherwise settle this one
    // before anybody saw it.
    shared->answer.reset();
    shared->withdrawn = false;
  }
  // Open before it is shown: a "pair" sent the moment the line is read finds it.
  shared->writeLine(PairingLine(name, code, identityChanged));
  std::optional<bool> answer;
  {
    // The notify takes the console's mutex under the withdrawal's lock; the subscription
    // ends (taking that lock) only after the console's mutex is released below.
    const auto subscription = withdrawal.Subscribe([shared] {
      {
        std::lock_guard lock(shared->mutex);
        shared->withdrawn = true;
      }
      shared->answered.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    // Pair and the withdrawal both wake this wait, and the predicate guards against spurious
    // wakeups. If both came in, the answer wins: after "yes" and a withdrawal the result is true.
    // A withdrawal alone leaves the answer empty, which prints the withdrawn line and returns
    // false.
    shared->answered.wait(lock, [&] { return shared->answer.has_value() || shared->withdrawn; });
    shared->questionOpen = false;
    answer = shared->answer;
  }
  if (!answer) shared->writeLine(PairingWithdrawnLine(name));
  return answer.value_or(false);
}

// Returns false only for quit, which stops nothing by itself: that is left to Stop or the
// destructor. A line that cannot be parsed is reported and returns true, so a typing error does
// not end the console.
bool PeerConsole::Handle(const std::string& line) {
  std::string error;
  const std::optional<PeerConsoleCommand> command = ParsePeerConsoleCommand(line, error);
  if (!command) {
    shared->writeLine(ErrorLine(error));
    return true;
  }
  using Kind = PeerConsoleCommand::Kind;
  switch (command->kind) {
    case Kind::kDevices:
      ListDevices();
      break;
    case Kind::kConnect:
      Connect(command->text);
      break;
    case Kind::kDisconnect:
      Disconnect(command->text);
      break;
    case Kind::kCopy:
      if (command->copyKind == CopyKind::kFiles) {
        CopyFiles(command->paths, command->cut);
      } else {
        Copy(command->copyKind, command->text);
      }
      break;
    case Kind::kPaste:
      Paste(command->text);
      break;
    case Kind::kCancel:
      CancelTransfer(command->text);
      break;
    case Kind::kChoose:
      Choose(command->choice, command->all);
      break;
    case Kind::kClipboard: {
      const ClipboardContent content = ReadClipboardContent(clipboard);
      shared->writeLine(ClipboardLine(content.primary, content.plain));
      break;
    }
    case Kind::kState:
      PrintState();
      break;
    case Kind::kTransfers:
      ListTransfers();
      break;
    case Kind::kPair:
      Pair(command->yes);
      break;
    case Kind::kQuit:
      return false;
  }
  return true;
}

void PeerConsole::Stop() { uiThread.Stop(); }

std::wstring PeerConsole::TransferSummary() {
  // Between Start and Stop, which alone make and drop the file-transfer service.
  const Features::FileTransferService* transfers = service.FileTransfers();
  return transfers ? transfers->StatusText() : Features::TrayServices::kTransferNotStartedText;
}

void PeerConsole::ListDevices() {
  for (const PeerNetwork::Device& device : service.Devices()) {
    shared->writeLine(DeviceLine(device));
  }
  // Written for an empty list too, so a reader of the output knows where the list ends.
  shared->writeLine(DevicesEndLine());
}

void PeerConsole::Connect(const std::string& name) {
  const std::wstring wanted = Utf8ToWide(name);
  const std::vector<PeerNetwork::Device> devices = service.Devices();
  // Names must match exactly, and the first device wins when several share one. Success prints
  // nothing here; it shows through the state callback.
  const auto device = std::find_if(devices.begin(), devices.end(),
                                   [&](const PeerNetwork::Device& d) { return d.name == wanted; });
  if (device == devices.end()) {
    shared->writeLine(ErrorLine("no device " + name));
  } else if (!service.ConnectDevice(*device)) {
    shared->writeLine(ErrorLine("connect refused " + name));
  }
}

void PeerConsole::Disconnect(const std::string& name) {
  const std::wstring wanted = Utf8ToWide(name);
  const std::vector<PeerNetwork::Device> devices = service.Devices();
  const auto named = [&](const PeerNetwork::Device& d) { return d.name == wanted; };
  // Several devices may share the name, so one connected device among them is enough to go on. The
  // two checks tell an unknown name from a known device that is not connected.
  const auto connected = [&](const PeerNetwork::Device& d) { return named(d) && d.connected; };
  if (std::none_of(devices.begin(), devices.end(), named)) {
    shared->writeLine(ErrorLine("no device " + name));
  } else if (std::none_of(devices.begin(), devices.end(), connected)) {
    shared->writeLine(ErrorLine("not connected " + name));
  } else {
    service.Disconnect(wanted);
  }
}

void PeerConsole::PrintState() {
  Components::ConnectionState state;
  std::wstring text;
  {
    std::lock_guard lock(shared->mutex);
    state = shared->state;
    text = shared->stateText;
  }
  // The state is reported when its number changes; how many devices are connected changes
  // within state 3 too.
  if (state == Components::ConnectionState::kConnected) {
    const std::vector<PeerNetwork::Device> devices = service.Devices();
    const auto count = std::count_if(devices.begin(), devices.end(),
                                     [](const PeerNetwork::Device& d) { return d.connected; });
    // Counted afresh from the device list: with three devices known and two connected, the text is
    // made for 2, whatever number the stored text was written with.
    text = Components::DescribeConnectionState(static_cast<std::size_t>(count), 0, false).text;
  }
  shared->writeLine(StateLine(state, text));
}

void PeerConsole::Copy(CopyKind kind, const std::string& textOrFile) {
  // For the text kinds the argument itself is the data. For kPng and kDib it is a path, and the
  // bytes of that file replace it below.
  std::vector<std::uint8_t> data(textOrFile.begin(), textOrFile.end());
  if (kind == CopyKind::kPng || kind == CopyKind::kDib) {
    std::optional<std::vector<std::uint8_t>> bytes = ReadFileBytes(textOrFile);
    if (!bytes) {
      shared->writeLine(ErrorLine("cannot read " + textOrFile));
      return;
    }
    data = std::move(*bytes);
  }
  std::string error;
  const std::optional<std::vector<CopiedFormat>> formats =
      FormatsForCopy(kind, data, *clipboard, error);
  // Must live until the copy has returned, as the clipboard is given its handle as opener and
  // owner. Formats that could not be made skip the copy, and `error` then holds the reason from
  // FormatsForCopy.
  const ConsoleWindow window;
  if (!formats || !CopyAsAnotherProgram(*clipboard, window.Handle(), *formats, error)) {
    shared->writeLine(ErrorLine("copy refused: " + error));
  }
}

void PeerConsole::Pair(bool yes) {
  bool taken = false;
  {
    std::lock_guard lock(shared->mutex);
    // Takes the first answer only. A second "pair" before Confirm wakes, or one after the question
    // has closed, gets the error line and changes nothing.
    if (shared->questionOpen && !shared->answer) {
      shared->answer = yes;
      taken = true;
    }
  }
  if (taken) {
    shared->answered.notify_all();
  } else {
    shared->writeLine(ErrorLine("no pairing question"));
  }
}

void PeerConsole::CopyFiles(const std::vector<std::string>& paths, bool cut) {
  std::vector<std::wstring> listed;
  for (const std::string& path : paths) {
    std::error_code failure;
    const std::filesystem::path full = std::filesystem::absolute(PathFromUtf8(path), failure);
    // symlink_status looks at the link itself, so a link whose target is gone still counts as a
    // file to copy. One missing path refuses the whole copy before the clipboard is touched.
    if (failure || !std::filesystem::exists(std::filesystem::symlink_status(full, failure))) {
      shared->writeLine(ErrorLine("copy refused: no file " + path));
      return;
    }
    // As Explorer lists them: whole paths, no "." or ".." left in them.
    listed.push_back(Utf8ToWide(Utf8FromPath(full.lexically_normal())));
  }
  const ConsoleWindow window;
  std::string error;
  if (!CopyAsAnotherProgram(*clipboard, window.Handle(),
                            FormatsForFileList(listed, cut, *clipboard), error)) {
    shared->writeLine(ErrorLine("copy refused: " + error));
  }
}

void PeerConsole::Paste(const std::string& folder) {
  // A clipboard busy with another reader, or changed while read, is read again.
  constexpr int kReadAttempts = 300;
  std::optional<Components::Files::ClipboardFileList> list;
  // An error ends the paste at once; an empty result means try again. With 300 attempts and 10 ms
  // after each failed one, a busy clipboard holds the calling thread for about 3 seconds before
  // the paste is refused.
  for (int attempt = 0; attempt < kReadAttempts && !list; ++attempt) {
    Components::Files::Result<std::optional<Components::Files::ClipboardFileList>> read =
        Components::Files::ReadClipboardFileList(*clipboard);
    if (read.error) {
      shared->writeLine(ErrorLine("paste refused: " + read.error->message));
      return;
    }
    list = std::move(*read.value);
    if (!list) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!list) {
    shared->writeLine(ErrorLine("paste refused: clipboard busy"));
    return;
  }
  if (list->paths.empty()) {
    shared->writeLine(ErrorLine("nothing to paste"));
    return;
  }
  std::vector<std::filesystem::path> sources;
  for (const std::wstring& path : list->paths) {
    sources.push_back(PathFromUtf8(WideToUtf8Replacing(path)));
  }
  std::string error;
  if (!PasteFileList(sources, PathFromUtf8(folder), error)) {
    shared->writeLine(ErrorLine("paste failed: " + error));
  }
}

void PeerConsole::ListTransfers() {
  const Features::FileTransferService* transfers = service.FileTransfers();
  if (transfers) {
    for (const Features::TransferStatus& row : transfers->Transfers()) {
      shared->writeLine(TransferRowLine(row));
    }
  }
  shared->writeLine(TransfersLine(TransferSummary()));
}

void PeerConsole::CancelTransfer(const std::string& id) {
  Features::FileTransferService* transfers = service.FileTransfers();
  const std::vector<Features::TransferStatus> rows =
      transfers ? transfers->Transfers() : std::vector<Features::TransferStatus>();
  // Without a file-transfer service the rows are empty, none_of is true and the method returns
  // here, so the pointer is not null at the Cancel below.
  if (std::none_of(rows.begin(), rows.end(),
                   [&](const Features::TransferStatus& row) { return row.transferId == id; })) {
    shared->writeLine(ErrorLine("no transfer " + id));
    return;
  }
  transfers->Cancel(id);
}

void PeerConsole::Choose(std::uint32_t choice, bool all) {
  Features::FileTransferService* transfers = service.FileTransfers();
  const std::optional<Components::Files::FileConflictRequest> question =
      transfers ? transfers->PendingConflict() : std::nullopt;
  if (!question) {
    shared->writeLine(ErrorLine("no conflict question"));
    return;
  }
  // Refused here without resolving anything, so the question stays pending and another choice can
  // follow.
  if (choice == Components::Files::ConflictChoice::kReplace && !question->replaceAllowed) {
    shared->writeLine(ErrorLine("replace is not allowed for this item"));
    return;
  }
  // Passes the id of the question read above, which ties the choice to that question.
  transfers->ResolveConflict(question->requestId, {choice, all ? 1u : 0u});
}

void PeerConsole::ReportFileTransfers(const std::vector<std::uint32_t>& notified) {
  Features::FileTransferService* transfers = service.FileTransfers();
  if (!transfers) return;
  const auto files =
      std::count(notified.begin(), notified.end(), Features::ReceivedContentKind::kFiles);
  if (files > 0) {
    std::optional<Shared::Offer> offer;
    {
      std::lock_guard lock(shared->mutex);
      offer = shared->lastOffer;
    }
    if (offer) {
      std::wstring from;
      for (const PeerNetwork::Device& device : service.Devices()) {
        // Stays empty when no listed device has the offer's session, for example after it has
        // disconnected; the offer is still printed, without a name.
        if (device.session == offer->session) from = device.name;
      }
      // One line for each files notification in the batch, all built from the latest offer: two
      // notifications print the same line twice.
      for (auto i = files; i > 0; --i) {
        shared->writeLine(OfferLine(from, offer->files, offer->cut));
      }
    }
  }
  for (const Features::TransferStatus& row : transfers->Transfers()) {
    const auto shown = shownRows.find(row.transferId);
    // Prints a row only when it is new or differs from the one last printed, so a transfer that
    // stands still does not repeat itself every 50 ms.
    if (shown != shownRows.end() && shown->second == row) continue;
    shownRows[row.transferId] = row;
    shared->writeLine(TransferRowLine(row));
  }
  const std::optional<Components::Files::FileConflictRequest> question =
      transfers->PendingConflict();
  // A question stays pending over many ticks; remembering its id prints it once, and the next
  // question, with another id, is printed again.
  if (question && question->requestId != shownConflict) {
    shownConflict = question->requestId;
    shared->writeLine(ConflictLine(*question));
  }
}

}  // namespace Quillbay::UI
