#pragma once
// Peer networks for tests: a recorder of everything a PeerNetwork reports, a test peer with a
// folder and a device id of its own that "discovers" other test peers on loopback (the test
// plays discovery), and a fake steady clock. Host build only: they accept TLS connections.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "components/sessions/peer_network.h"
#include "components/sessions/peer_network_impl.h"
#include "network/base/text_encoding.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Components::Testing {

using Quillbay::Testing::WaitUntil;

// What a PeerNetwork reported, in order. Shared with the network's callbacks.
class PeerRecorder {
 public:
  enum class Pairing { kAccept, kRefuse, kHold };
  struct Question {
    std::wstring peerName;
    std::wstring code;
    bool identityChanged = false;
  };
  struct StateReport {
    ConnectionState state;
    std::wstring text;
  };

  // How the next pairing questions are answered; kHold waits for Answer().
  void SetPairing(Pairing mode) {
    std::lock_guard lock(mutex);
    pairing = mode;
  }
  // Answers the held question; the answers are kept in order for the questions to come.
  void Answer(bool yes) {
    {
      std::lock_guard lock(mutex);
      answers.push_back(yes);
    }
    changed.notify_all();
  }
  // Lets every held question go with no; for the end of a test.
  void Release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  }

  PeerNetwork::DevicesChanged DevicesCallback(std::shared_ptr<PeerRecorder> self) {
    return [self] {
      std::lock_guard lock(self->mutex);
      ++self->deviceReports;
    };
  }
  PeerNetwork::StateChanged StateCallback(std::shared_ptr<PeerRecorder> self) {
    return [self](ConnectionState state, const std::wstring& text) {
      std::lock_guard lock(self->mutex);
      self->states.push_back({state, text});
    };
  }
  PeerNetwork::ClipboardReceived ClipboardCallback(std::shared_ptr<PeerRecorder> self) {
    return [self](const ClipboardPacket::Payload& payload) {
      std::lock_guard lock(self->mutex);
      self->received.push_back(payload);
    };
  }
  PeerNetwork::PairingConfirmation PairingCallback(std::shared_ptr<PeerRecorder> self) {
    return [self](const std::wstring& name, const std::wstring& code, bool identityChanged,
                  const PairingWithdrawal& withdrawal) {
      bool withdrawn = false;
      const auto subscription = withdrawal.Subscribe([self, &withdrawn] {
        std::lock_guard lock(self->mutex);
        withdrawn = true;
        self->changed.notify_all();
      });
      std::unique_lock lock(self->mutex);
      self->questions.push_back({name, code, identityChanged});
      self->changed.notify_all();
      if (self->pairing != Pairing::kHold) return self->pairing == Pairing::kAccept;
      // The limit only guards against a test that never answers; a test that floods the
      // network with handshakes meanwhile took over 30 s on a busy machine.
      self->changed.wait_for(lock, std::chrono::seconds(120),
                             [&] { return !self->answers.empty() || self->released || withdrawn; });
      if (withdrawn) {
        ++self->withdrawals;
        return false;
      }
      if (self->answers.empty()) return false;
      const bool yes = self->answers.front();
      self->answers.erase(self->answers.begin());
      return yes;
    };
  }
  PeerNetwork::NewPairing NewPairingCallback(std::shared_ptr<PeerRecorder> self) {
    return [self] {
      std::lock_guard lock(self->mutex);
      ++self->newPairings;
    };
  }

  std::vector<StateReport> States() const {
    std::lock_guard lock(mutex);
    return states;
  }
  std::vector<ClipboardPacket::Payload> Received() const {
    std::lock_guard lock(mutex);
    return received;
  }
  std::vector<Question> Questions() const {
    std::lock_guard lock(mutex);
    return questions;
  }
  int NewPairings() const {
    std::lock_guard lock(mutex);
    return newPairings;
  }
  // Questions that were withdrawn while held.
  int Withdrawals() const {
    std::lock_guard lock(mutex);
    return withdrawals;
  }
  bool WaitForQuestions(std::size_t count) const {
    return WaitUntil([&] { return Questions().size() >= count; });
  }
  bool WaitForReceived(std::size_t count) const {
    return WaitUntil([&] { return Received().size() >= count; });
  }

 private:
  mutable std::mutex mutex;  // Guards everything below.
  std::condition_variable changed;
  Pairing pairing = Pairing::kAccept;
  std::vector<bool> answers;
  bool released = false;
  std::vector<StateReport> states;
  std::vector<ClipboardPacket::Payload> received;
  std::vector<Question> questions;
  int deviceReports = 0;
  int newPairings = 0;
  int withdrawals = 0;
};

// A steady clock that moves only when the test says so, and tells the peer networks that
// watch it of every move.
class FakeClock {
 public:
  std::chrono::steady_clock::time_point Now() const {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns.load()));
  }
  void Advance(std::chrono::nanoseconds by) {
    ns += by.count();
    std::vector<std::function<void()>> told;
    {
      std::lock_guard lock(mutex);
      told = watchers;
    }
    for (const std::function<void()>& moved : told) moved();
  }
  std::function<std::chrono::steady_clock::time_point()> Function(std::shared_ptr<FakeClock> self) {
    return [self] { return self->Now(); };
  }
  // For PeerNetworkOptions::watchClock.
  std::function<void(std::function<void()>)> Watch(std::shared_ptr<FakeClock> self) {
    return [self](std::function<void()> moved) {
      std::lock_guard lock(self->mutex);
      self->watchers.push_back(std::move(moved));
    };
  }

 private:
  std::atomic<std::int64_t> ns{1'000'000'000'000};
  std::mutex mutex;  // Guards watchers.
  std::vector<std::function<void()>> watchers;
};

// Gives the peer network `clock`, which it then watches instead of sleeping on a timer.
inline void UseClock(PeerNetworkOptions& options, const std::shared_ptr<FakeClock>& clock) {
  options.clock = clock->Function(clock);
  options.watchClock = clock->Watch(clock);
}

// Keeps a peer network's worker in one task until released (or destroyed): nothing on the
// worker runs meanwhile, neither the tasks posted after it nor the tick.
class WorkerHold {
 public:
  // Queues the hold; it takes the worker once the tasks before it have run.
  explicit WorkerHold(PeerNetwork::Impl& impl) {
    posted = impl.Post(
        [entered = entered, gate = gate.get_future().share()] {
          entered->set_value();
          gate.wait();
        },
        true);
  }
  ~WorkerHold() { Release(); }
  WorkerHold(const WorkerHold&) = delete;
  WorkerHold& operator=(const WorkerHold&) = delete;

  // Whether the worker is in the hold now.
  bool WaitHeld() {
    return posted && held.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  }
  void Release() {
    if (!released) gate.set_value();
    released = true;
  }

 private:
  const std::shared_ptr<std::promise<void>> entered = std::make_shared<std::promise<void>>();
  std::future<void> held = entered->get_future();
  std::promise<void> gate;
  bool posted = false;
  bool released = false;
};

class TestPeer {
 public:
  // `id` must be unique among the peers of a test; `options` may set the clock or the seed.
  TestPeer(std::string id, std::wstring name, PeerNetworkOptions options = {})
      : id(std::move(id)), name(std::move(name)), options(std::move(options)) {
    Network::Testing::UseTestTlsIdentity();
    this->options.localDeviceId = [deviceId = this->id] { return deviceId; };
    this->options.deviceName = this->name;
  }
  ~TestPeer() {
    recorder->Release();
    Stop();
  }
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  // Given to every later Start.
  void SetFileCallbacks(PeerNetwork::FileCallbacks callbacks) {
    fileCallbacks = std::move(callbacks);
  }

  // A fresh PeerNetwork over the same folder, as a restarted program would build.
  bool Start() {
    network = std::make_unique<PeerNetwork>(Utf8ToWide(SettingsFile().string()), 0, false, options);
    PeerNetwork::Listener listener;
    listener.devicesChanged = recorder->DevicesCallback(recorder);
    listener.stateChanged = recorder->StateCallback(recorder);
    listener.clipboardReceived = recorder->ClipboardCallback(recorder);
    listener.file = fileCallbacks;
    listener.pairingConfirmation = recorder->PairingCallback(recorder);
    listener.newPairing = recorder->NewPairingCallback(recorder);
    return network->Start(std::move(listener));
  }
  void Stop() {
    if (network) network->Stop();
  }

  PeerNetwork& Network() { return *network; }
  std::shared_ptr<PeerNetwork::Impl> Impl() const { return network->ImplForTesting(); }
  PeerRecorder& Events() { return *recorder; }
  const std::string& Id() const { return id; }
  const std::wstring& Name() const { return name; }
  std::uint16_t Port() const { return network->TcpPort(); }
  std::filesystem::path SettingsFile() const { return folder / "connections.conf"; }
  std::filesystem::path PairingsFile() const { return folder / "connections.conf.pairings"; }

  // This peer as discovery would report it: reachable on loopback at its port.
  Network::BonjourDiscoveryDevice AsDiscovered() const {
    Network::BonjourDiscoveryDevice device;
    device.id = id;
    device.name = WideToUtf8(name);
    device.endpoint.address = "::1";
    device.endpoint.port = Port();
    device.reachable = true;
    return device;
  }
  // Plays discovery: these are the devices this peer now finds.
  void Discover(const std::vector<Network::BonjourDiscoveryDevice>& devices) {
    Impl()->OnBonjourDevicesChanged(devices);
  }

  // The user's choice of `other`, found by discovery first.
  bool ConnectTo(const TestPeer& other) {
    Discover({other.AsDiscovered()});
    // A restarted peer listens on another port; wait for the fresh report.
    if (!WaitUntil([&] {
          const auto entry = Listed(other.id);
          return entry && entry->port == other.Port();
        })) {
      return false;
    }
    return network->ConnectDevice(*Listed(other.id));
  }
  // Connected to `other`, with the state that lets copies be queued reported too: the device
  // list is published a moment before the state.
  bool WaitConnectedTo(const TestPeer& other) const {
    return WaitUntil([&] {
      const auto entry = Listed(other.id);
      const std::vector<PeerRecorder::StateReport> states = recorder->States();
      return entry && entry->connected && !states.empty() &&
             states.back().state == ConnectionState::kConnected;
    });
  }
  std::optional<PeerDevice> Listed(const std::string& deviceId) const {
    for (const PeerDevice& device : network->Devices()) {
      if (device.id == deviceId) return device;
    }
    return std::nullopt;
  }
  std::size_t ConnectedCount() const {
    std::size_t count = 0;
    for (const PeerDevice& device : network->Devices()) count += device.connected ? 1 : 0;
    return count;
  }

  // Runs `work` on the network's worker and gives its result; none when the worker did not
  // run it. Every task posted before it has run by then, and a whole tick between two calls.
  template <typename Work>
  auto OnWorker(Work work) -> std::optional<std::invoke_result_t<Work, PeerNetwork::Impl&>> {
    using Result = std::invoke_result_t<Work, PeerNetwork::Impl&>;
    const std::shared_ptr<PeerNetwork::Impl> impl = Impl();
    auto done = std::make_shared<std::promise<Result>>();
    std::future<Result> result = done->get_future();
    if (!impl ||
        !impl->Post([impl = impl.get(), done, work] { done->set_value(work(*impl)); }, true)) {
      return std::nullopt;
    }
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
    return result.get();
  }
  std::size_t SessionCount() {
    return OnWorker([](PeerNetwork::Impl& impl) { return impl.Sessions().size(); }).value_or(0);
  }
  PeerNetwork::Impl::WorkerSleep WorkerSleep() const { return Impl()->WorkerSleepForTesting(); }
  // Whether the worker goes to sleep until `until` (none: until woken), after `passes` passes
  // at least.
  bool WaitAsleepUntil(std::optional<std::chrono::steady_clock::time_point> until,
                       std::uint64_t passes = 0) const {
    return WaitUntil([&] {
      const PeerNetwork::Impl::WorkerSleep sleep = WorkerSleep();
      return sleep.asleep && sleep.until == until && sleep.passes >= passes;
    });
  }

  // Returns once the worker has run a whole tick after the call: two round trips through it.
  void Tick() {
    OnWorker([](PeerNetwork::Impl&) { return true; });
    OnWorker([](PeerNetwork::Impl&) { return true; });
  }

 private:
  Quillbay::Testing::TempFolder folder;
  const std::string id;
  const std::wstring name;
  PeerNetworkOptions options;
  PeerNetwork::FileCallbacks fileCallbacks;
  const std::shared_ptr<PeerRecorder> recorder = std::make_shared<PeerRecorder>();
  std::unique_ptr<PeerNetwork> network;
};

// Heartbeat events of a peer network, in order.
class HeartbeatRecorder {
 public:
  std::function<void(const HeartbeatEvent&)> Callback(std::shared_ptr<HeartbeatRecorder> self) {
    return [self](const HeartbeatEvent& event) {
      std::lock_guard lock(self->mutex);
      self->events.push_back(event);
    };
  }
  bool Saw(std::uint32_t type, bool sent, std::uint32_t id) const {
    std::lock_guard lock(mutex);
    for (const HeartbeatEvent& event : events) {
      if (event.type == type && event.sent == sent && event.id == id) return true;
    }
    return false;
  }
  bool WaitFor(std::uint32_t type, bool sent, std::uint32_t id) const {
    return WaitUntil([&] { return Saw(type, sent, id); });
  }

 private:
  mutable std::mutex mutex;  // Guards events.
  std::vector<HeartbeatEvent> events;
};

// Options whose clock is `clock`.
inline PeerNetworkOptions WithClock(const std::shared_ptr<FakeClock>& clock) {
  PeerNetworkOptions options;
  UseClock(options, clock);
  return options;
}

// Device ids in the form this program makes them, ordered by the digit they repeat.
inline std::string DeviceId(char digit) { return "quillbay-clipboard-" + std::string(32, digit); }

inline ClipboardPacket::Payload TextItem(const std::string& text) {
  ClipboardPacket::Payload payload;
  payload.kind = ClipboardPacket::Kind::kText;
  payload.data.assign(text.begin(), text.end());
  return payload;
}

inline std::string TextOf(const ClipboardPacket::Payload& payload) {
  return std::string(payload.data.begin(), payload.data.end());
}

}  // namespace Quillbay::Components::Testing
