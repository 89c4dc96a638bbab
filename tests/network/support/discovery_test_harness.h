#pragma once
// What the discovery manager tests share: a log that keeps its lines, a listener that keeps
// every list it is handed, a prober that passes only the addresses it is told to, and a rig
// that builds a manager over these and the scripted DNS-SD service and clock.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "network/discovery/bonjour_discovery_manager.h"
#include "tests/network/support/fake_discovery_clock.h"
#include "tests/network/support/fake_dns_sd_service.h"

namespace Quillbay::Testing {

class LogRecorder {
 public:
  std::function<void(const std::string&)> Sink();
  std::vector<std::string> Lines() const;
  // Lines that begin with `prefix`.
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
  bool AwaitLine(const std::string& line) const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state = std::make_shared<State>();
};

class RecordingListener final : public Network::BonjourDiscoveryListener {
 public:
  using Hook = std::function<void(const std::vector<Network::BonjourDiscoveryDevice>&)>;

  void OnBonjourDevicesChanged(
      const std::vector<Network::BonjourDiscoveryDevice>& devices) override;

  // Runs inside every later call, after it was recorded.
  void SetHook(Hook hook);
  std::vector<std::vector<Network::BonjourDiscoveryDevice>> Calls() const;
  std::size_t CallCount() const { return Calls().size(); }
  bool AwaitCalls(std::size_t count) const;

 private:
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::vector<Network::BonjourDiscoveryDevice>> calls;
  Hook hook;
};

// Passes the candidates whose address is in the passing set, after an optional gate.
class ScriptedProber {
 public:
  struct Call {
    std::vector<Network::Ipv6Endpoint> candidates;
    std::string instanceId;
    double timeoutSeconds = 0;
    Network::DiscoveryTime at{};
  };

  explicit ScriptedProber(std::shared_ptr<Network::DiscoveryClock> clock);
  Network::DiscoveryProbe AsProbe();
  void SetPassing(std::set<std::string> addresses);
  // While held, a probe waits in the prober until Release (or until its stop callback says so
  // when the test lets it look).
  void Hold();
  void Release();
  std::vector<Call> Calls() const;
  bool AwaitCalls(std::size_t count) const;

 private:
  struct State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::set<std::string> passing;
    bool held = false;
    std::vector<Call> calls;
  };
  std::shared_ptr<Network::DiscoveryClock> clock;
  std::shared_ptr<State> state = std::make_shared<State>();
};

// This computer's device id in the rig's configuration.
inline constexpr char kLocalId[] = "local-id";
inline constexpr char kPeerService[] = "peer-a._quillbay-clip._tcp.local";

// A peer's resolved instance that every check accepts: label and id "peer-a", os 1, a global
// IPv6 address on port 15040.
Network::DnsSdInstance GoodPeer(const std::string& label = "peer-a",
                                const std::string& id = "peer-a",
                                const std::string& ipv6 = "2001:db8::a");
// Sets one TXT value in place (appending the key when it is missing), or removes the key.
void SetTxt(Network::DnsSdInstance& instance, const std::string& key, const std::string& value);
void RemoveTxt(Network::DnsSdInstance& instance, const std::string& key);

// A manager over the scripted service, clock and prober. The computer it runs on is
// "desk.local" (192.0.2.1, fe80::10) with one adapter, eth0, index 3, whose neighbour table
// knows fe80::b.
struct DiscoveryRig {
  enum class Probing { kScripted, kReal };
  // kReal: the real reachability probe on the steady clock instead of the scripted prober
  // and the rig's clock.
  explicit DiscoveryRig(Probing probing = Probing::kScripted);
  ~DiscoveryRig();

  Network::BonjourServiceConfig Config() const;
  void Start() { manager->Start(Config()); }
  // Answers the resolve of `service` with `instance` and announces it.
  void Announce(const std::string& service, const Network::DnsSdInstance& instance);

  std::shared_ptr<FakeDnsSdService> dnsSd = std::make_shared<FakeDnsSdService>();
  std::shared_ptr<FakeDiscoveryClock> clock = std::make_shared<FakeDiscoveryClock>();
  ScriptedProber prober{clock};
  LogRecorder log;
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
  std::unique_ptr<Network::BonjourDiscoveryManager> manager;
};

}  // namespace Quillbay::Testing
