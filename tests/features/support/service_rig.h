#pragma once
// A share-clipboard service for tests: an in-memory clipboard of its own (scriptable), a
// folder and a device id of its own, discovery off (the test plays it), a fake clock, and a
// record of what it reported to the tray. The test thread plays the UI thread: it ticks the
// service itself. Host build only: peers reach it over TLS on loopback.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "components/clipboard/clipboard_access.h"
#include "components/clipboard/clipboard_format_conversion.h"
#include "components/clipboard/memory_clipboard.h"
#include "features/share_clipboard/share_clipboard_service.h"
#include "tests/components/support/peer_network_rig.h"
#include "tests/components/support/scripted_clipboard.h"

namespace Quillbay::Features::Testing {

using Components::Testing::FakeClock;
using Components::Testing::PeerRecorder;
using Components::Testing::TestPeer;
using Payload = Components::ClipboardPacket::Payload;
using Quillbay::Testing::WaitUntil;

class ServiceRig {
 public:
  // What a read of the clipboard finds.
  struct Content {
    Payload primary;
    std::optional<Payload> plain;
  };

  // `wakeUi` as the tray's; with `steadyClock` the service's arrivals, ticks and write
  // deadlines keep real time, while the sessions' heartbeat stays on the fake clock (a scripted
  // peer answers no PING).
  ServiceRig(std::string id, std::wstring name, std::uint16_t port = 0,
             std::function<void(void*)> wakeUi = {}, bool steadyClock = false) {
    Network::Testing::UseTestTlsIdentity();
    ShareClipboardOptions options;
    options.clipboard = clipboard;
    if (!steadyClock) options.clock = clock->Function(clock);
    options.network.clock = clock->Function(clock);
    options.network.watchClock = clock->Watch(clock);
    options.wakeUi = std::move(wakeUi);
    options.storagePath = Utf8ToWide(SettingsFile().string());
    options.port = port;
    options.discoveryEnabled = false;
    options.network.localDeviceId = [id] { return id; };
    options.network.deviceName = std::move(name);
    options.network.randomSeed = 7;
    options.itemReceived = [arrivals = arrivals](const Payload& payload) {
      const std::lock_guard<std::mutex> lock(arrivals->mutex);
      ++arrivals->count;
      arrivals->last.assign(payload.data.begin(), payload.data.end());
      arrivals->lastAt = std::chrono::steady_clock::now();
    };
    service = std::make_unique<ShareClipboardService>(std::move(options));
  }
  ~ServiceRig() {
    recorder->Release();
    service->Stop();
  }
  ServiceRig(const ServiceRig&) = delete;
  ServiceRig& operator=(const ServiceRig&) = delete;

  bool Start() {
    return service->Start(&windowToken, recorder->DevicesCallback(recorder),
                          recorder->StateCallback(recorder), recorder->PairingCallback(recorder),
                          recorder->NewPairingCallback(recorder));
  }

  ShareClipboardService& Service() { return *service; }
  Quillbay::Testing::ScriptedClipboard& Clipboard() { return *clipboard; }
  FakeClock& Clock() { return *clock; }
  PeerRecorder& Events() { return *recorder; }
  std::filesystem::path SettingsFile() const { return folder / "connections.conf"; }
  std::uint16_t Port() const { return service->TcpPort(); }

  // Items the session layer handed to the service so far. Items of one peer that arrive
  // together fold to the newest before they are handed over, so a test that sends several
  // waits for the data of its last one rather than for a count.
  std::size_t Arrived() const {
    const std::lock_guard<std::mutex> lock(arrivals->mutex);
    return arrivals->count;
  }
  bool WaitArrived(std::size_t count) const {
    return WaitUntil([&] { return Arrived() >= count; });
  }
  std::chrono::steady_clock::time_point LastArrivedAt() const {
    const std::lock_guard<std::mutex> lock(arrivals->mutex);
    return arrivals->lastAt;
  }
  bool WaitLastArrived(const std::string& data) const {
    return WaitUntil([&] {
      const std::lock_guard<std::mutex> lock(arrivals->mutex);
      return arrivals->last == data;
    });
  }

  // Another program copies `text`.
  void CopyText(const std::string& text) {
    const Payload payload{Components::ClipboardPacket::Kind::kText,
                          std::vector<std::uint8_t>(text.begin(), text.end()), 0, 0};
    std::uint32_t error = 0;
    std::unique_ptr<Components::ClipboardBlock> block =
        memory->PrepareBlock(*Components::BlockFromTextPayload(payload));
    ASSERT_TRUE(memory->Open(&otherProgramToken, error));
    ASSERT_TRUE(memory->Empty(error));
    EXPECT_TRUE(memory->SetData(Components::kClipboardUnicodeText, block, error));
    memory->Close();
  }
  // What the clipboard holds, as the service would read and send it; none when nothing.
  std::optional<Content> Read() {
    Content content;
    std::uint32_t sequence = 0;
    if (Components::CreateClipboardAccess(memory)->Read(content.primary, content.plain, sequence) !=
        Components::ClipboardAccess::kReadOk) {
      return std::nullopt;
    }
    return content;
  }

  // Ticks as the UI timer would until `condition` holds; false after the hang guard.
  bool TickUntil(const std::function<bool()>& condition) {
    return WaitUntil([&] {
      service->OnTimer();
      return condition();
    });
  }

  bool ConnectedTo(const std::string& deviceId) const {
    for (const Components::PeerDevice& device : service->Devices()) {
      if (device.id == deviceId && device.connected) return true;
    }
    return false;
  }
  // This service as discovery would report it: reachable on loopback at its port.
  Network::BonjourDiscoveryDevice AsDiscovered(const std::string& id,
                                               const std::string& name) const {
    Network::BonjourDiscoveryDevice device;
    device.id = id;
    device.name = name;
    device.endpoint.address = "::1";
    device.endpoint.port = Port();
    device.reachable = true;
    return device;
  }
  // Plays discovery of `peer` and connects to it as the user would from the tray menu.
  bool ConnectTo(const Network::BonjourDiscoveryDevice& peer) {
    service->Network().ImplForTesting()->OnBonjourDevicesChanged({peer});
    std::optional<Components::PeerDevice> listed;
    if (!WaitUntil([&] {
          for (const Components::PeerDevice& device : service->Devices()) {
            if (device.id == peer.id && device.available) listed = device;
          }
          return listed.has_value();
        })) {
      return false;
    }
    return service->ConnectDevice(*listed) && WaitUntil([&] { return ConnectedTo(peer.id); });
  }

 private:
  Quillbay::Testing::TempFolder folder;
  int windowToken = 0;
  int otherProgramToken = 0;
  const std::shared_ptr<Components::MemoryClipboard> memory =
      std::make_shared<Components::MemoryClipboard>();
  const std::shared_ptr<Quillbay::Testing::ScriptedClipboard> clipboard =
      std::make_shared<Quillbay::Testing::ScriptedClipboard>(memory);
  const std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  const std::shared_ptr<PeerRecorder> recorder = std::make_shared<PeerRecorder>();
  struct Arrivals {
    std::mutex mutex;
    std::size_t count = 0;
    std::string last;                              // The data of the newest item handed over.
    std::chrono::steady_clock::time_point lastAt;  // When it was handed over.
  };
  const std::shared_ptr<Arrivals> arrivals = std::make_shared<Arrivals>();
  std::unique_ptr<ShareClipboardService> service;
};

}  // namespace Quillbay::Features::Testing
