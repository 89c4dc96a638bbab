#include "ui/console/peer_console.h"

#include <algorithm>
#include <vector>

#include "components/clipboard/clipboard_packet.h"
#include "network/base/text_encoding.h"
#include "ui/console/peer_console_events.h"

namespace Quillbay::UI {
namespace {

using Components::ClipboardPacket;
using Components::PeerNetwork;

// Settings and pairings live in the data folder on both builds.
std::wstring StoragePath(const std::filesystem::path& dataFolder) {
  return Utf8ToWide((dataFolder / "connections.conf").string());
}

Components::PeerNetworkOptions ConsoleOptions(
    const PeerConsoleArguments& arguments,
    const std::shared_ptr<std::atomic<std::uint32_t>>& clipboardSequence,
    const PeerConsole::WriteLine& writeLine) {
  Components::PeerNetworkOptions options;
  options.clipboardSequence = [clipboardSequence] { return clipboardSequence->load(); };
  options.deviceName = arguments.name;
  if (arguments.heartbeatTrace) {
    options.heartbeatTrace = [writeLine](const Components::HeartbeatEvent& event) {
      writeLine(HeartbeatLine(event));
    };
  }
  return options;
}

}  // namespace

PeerConsole::PeerConsole(const PeerConsoleArguments& arguments, WriteLine writeLine)
    : shared(std::make_shared<Shared>()),
      clipboardSequence(std::make_shared<std::atomic<std::uint32_t>>(0)),
      network(StoragePath(arguments.dataFolder), arguments.port, true,
              ConsoleOptions(arguments, clipboardSequence, writeLine)) {
  shared->writeLine = std::move(writeLine);
  shared->pairing = arguments.pairing;
  shared->stateLine = StateLine(Components::ConnectionState::kStopped, Components::kStoppedText);
}

PeerConsole::~PeerConsole() { Stop(); }

bool PeerConsole::Start() {
  const std::shared_ptr<Shared> events = shared;
  PeerNetwork* const peers = &network;
  const auto counter = clipboardSequence;
  const bool started = network.Start(
      [events] { events->writeLine(DevicesChangedLine()); },
      [events](Components::ConnectionState state, const std::wstring& text) {
        const std::string line = StateLine(state, text);
        {
          std::lock_guard lock(events->mutex);
          events->stateLine = line;
        }
        events->writeLine(line);
      },
      // On the worker, which Stop joins before the network goes: `peers` is still there.
      [events, peers, counter](const ClipboardPacket::Payload& payload) {
        ++*counter;
        events->writeLine(ReceivedLine(static_cast<std::uint8_t>(payload.kind), payload.data.size(),
                                       peers->LastPeerName()));
      },
      PeerNetwork::FileCallbacks{},
      [events](const std::wstring& name, const std::wstring& code, bool identityChanged) {
        return Confirm(events, name, code, identityChanged);
      },
      nullptr, nullptr);
  if (!started) {
    shared->writeLine(ErrorLine("peer network did not start"));
    return false;
  }
  shared->writeLine(ReadyLine(network.TcpPort(), network.LocalDeviceId()));
  return true;
}

bool PeerConsole::Confirm(const std::shared_ptr<Shared>& shared, const std::wstring& name,
                          const std::wstring& code, bool identityChanged) {
  shared->writeLine(PairingLine(name, code, identityChanged));
  if (shared->pairing != PairingMode::kAsk) return shared->pairing == PairingMode::kAccept;
  std::unique_lock lock(shared->mutex);
  shared->questionOpen = true;
  shared->answer.reset();
  shared->answered.wait(lock, [&] { return shared->answer.has_value() || shared->stopped; });
  shared->questionOpen = false;
  return shared->answer.value_or(false);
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
      network.Disconnect(Utf8ToWide(command->text));
      break;
    case Kind::kCopyText:
      CopyText(command->text);
      break;
    case Kind::kState: {
      std::string stateLine;
      {
        std::lock_guard lock(shared->mutex);
        stateLine = shared->stateLine;
      }
      shared->writeLine(stateLine);
      break;
    }
    case Kind::kPair:
      Pair(command->yes);
      break;
    case Kind::kQuit:
      return false;
  }
  return true;
}

void PeerConsole::Stop() {
  {
    std::lock_guard lock(shared->mutex);
    shared->stopped = true;
  }
  shared->answered.notify_all();
  network.Stop();
}

void PeerConsole::ListDevices() {
  for (const PeerNetwork::Device& device : network.Devices()) shared->writeLine(DeviceLine(device));
  shared->writeLine(DevicesEndLine());
}

void PeerConsole::Connect(const std::string& name) {
  const std::wstring wanted = Utf8ToWide(name);
  const std::vector<PeerNetwork::Device> devices = network.Devices();
  const auto device = std::find_if(devices.begin(), devices.end(),
                                   [&](const PeerNetwork::Device& d) { return d.name == wanted; });
  if (device == devices.end()) {
    shared->writeLine(ErrorLine("no device " + name));
  } else if (!network.ConnectDevice(*device)) {
    shared->writeLine(ErrorLine("connect refused " + name));
  }
}

void PeerConsole::CopyText(const std::string& text) {
  ClipboardPacket::Payload payload;
  payload.kind = ClipboardPacket::Kind::kText;
  payload.data.assign(text.begin(), text.end());
  ++*clipboardSequence;
  if (!network.SendClipboard(payload)) shared->writeLine(ErrorLine("copy refused"));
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
    shared->writeLine(ErrorLine("no pairing request"));
  }
}

}  // namespace Quillbay::UI
