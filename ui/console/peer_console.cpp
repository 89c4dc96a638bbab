#include "ui/console/peer_console.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "features/share_clipboard/tray_services.h"
#include "network/base/text_encoding.h"
#include "ui/console/console_clipboard.h"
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
    PeerNetwork::ClipboardReceived itemReceived, const PeerConsole::WriteLine& writeLine,
    std::function<void(void*)> wakeUi) {
  Features::ShareClipboardOptions options;
  options.wakeUi = std::move(wakeUi);
  options.clipboard = clipboard;
  // Settings and pairings live in the data folder on both builds.
  options.storagePath = Utf8ToWide((arguments.dataFolder / "connections.conf").string());
  options.port = arguments.port;
  // Peers given on the command line stand in for discovery, which is then off.
  options.discoveryEnabled = arguments.peers.empty();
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
  if (arguments.heartbeatTrace) {
    options.network.heartbeatTrace = [writeLine](const Components::HeartbeatEvent& event) {
      writeLine(HeartbeatLine(event));
    };
  }
  return options;
}

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path) {
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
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
          writeLine, [this](void*) { uiThread.Wake(); })) {
  shared->writeLine = std::move(writeLine);
  shared->pairing = arguments.pairing;
  shared->stateText = Components::kStoppedText;
}

PeerConsole::~PeerConsole() { Stop(); }

bool PeerConsole::Start() {
  const bool started =
      uiThread.Start({[this](void* window) { return StartService(window); }, [this] { OnTimer(); },
                      [this] { service.OnClipboardUpdate(); }, [this] { service.Stop(); },
                      [this] { service.OnTimer(); }});
  if (!started) {
    shared->writeLine(ErrorLine("peer network did not start"));
    return false;
  }
  shared->writeLine(ReadyLine(service.TcpPort(), service.LocalDeviceId()));
  return true;
}

bool PeerConsole::StartService(void* window) {
  const std::shared_ptr<Shared> events = shared;
  return service.Start(
      window, [events] { events->writeLine(DevicesChangedLine()); },
      [events](Components::ConnectionState state, const std::wstring& text) {
        {
          std::lock_guard lock(events->mutex);
          events->state = state;
          events->stateText = text;
        }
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
  if (kinds.empty()) return;
  const std::wstring from = service.LastPeerName();
  if (SummarizeReceivedBatch(kinds, from, true).balloonText) {
    shared->writeLine(NotifyLine(kinds.back(), from));
  }
}

bool PeerConsole::Confirm(const std::shared_ptr<Shared>& shared, const std::wstring& name,
                          const std::wstring& code, bool identityChanged,
                          const Components::PairingWithdrawal& withdrawal) {
  if (shared->pairing != PairingMode::kAsk) {
    shared->writeLine(PairingLine(name, code, identityChanged));
    return shared->pairing == PairingMode::kAccept;
  }
  {
    std::lock_guard lock(shared->mutex);
    shared->questionOpen = true;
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
    shared->answered.wait(lock, [&] { return shared->answer.has_value() || shared->withdrawn; });
    shared->questionOpen = false;
    answer = shared->answer;
  }
  if (!answer) shared->writeLine(PairingWithdrawnLine(name));
  return answer.value_or(false);
}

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
      Copy(command->copyKind, command->text);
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
      shared->writeLine(TransfersLine(TransferSummary()));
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
  shared->writeLine(DevicesEndLine());
}

void PeerConsole::Connect(const std::string& name) {
  const std::wstring wanted = Utf8ToWide(name);
  const std::vector<PeerNetwork::Device> devices = service.Devices();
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
    text = Components::DescribeConnectionState(static_cast<std::size_t>(count), 0, false).text;
  }
  shared->writeLine(StateLine(state, text));
}

void PeerConsole::Copy(CopyKind kind, const std::string& textOrFile) {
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
  const ConsoleWindow window;
  if (!formats || !CopyAsAnotherProgram(*clipboard, window.Handle(), *formats, error)) {
    shared->writeLine(ErrorLine("copy refused: " + error));
  }
}

void PeerConsole::Pair(bool yes) {
  bool taken = false;
  {
    std::lock_guard lock(shared->mutex);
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

}  // namespace Quillbay::UI
