#include "tests/network/support/discovery_test_harness.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "network/discovery/bonjour_service_records.h"

namespace Quillbay::Testing {

using namespace Network;

namespace {

constexpr std::chrono::seconds kHangGuard(20);

}  // namespace

std::function<void(const std::string&)> LogRecorder::Sink() {
  return [state = state](const std::string& line) {
    std::lock_guard lock(state->mutex);
    state->lines.push_back(line);
    state->changed.notify_all();
  };
}

std::vector<std::string> LogRecorder::Lines() const {
  std::lock_guard lock(state->mutex);
  return state->lines;
}

std::vector<std::string> LogRecorder::LinesStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& line : Lines()) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

bool LogRecorder::AwaitLine(const std::string& line) const {
  std::unique_lock lock(state->mutex);
  return state->changed.wait_for(lock, kHangGuard, [&] {
    return std::find(state->lines.begin(), state->lines.end(), line) != state->lines.end();
  });
}

void RecordingListener::OnBonjourDevicesChanged(
    const std::vector<BonjourDiscoveryDevice>& devices) {
  Hook current;
  {
    std::lock_guard lock(mutex);
    calls.push_back(devices);
    changed.notify_all();
    current = hook;
  }
  if (current) current(devices);
}

void RecordingListener::SetHook(Hook newHook) {
  std::lock_guard lock(mutex);
  hook = std::move(newHook);
}

std::vector<std::vector<BonjourDiscoveryDevice>> RecordingListener::Calls() const {
  std::lock_guard lock(mutex);
  return calls;
}

bool RecordingListener::AwaitCalls(std::size_t count) const {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, kHangGuard, [&] { return calls.size() >= count; });
}

ScriptedProber::ScriptedProber(std::shared_ptr<DiscoveryClock> clockIn)
    : clock(std::move(clockIn)) {}

DiscoveryProbe ScriptedProber::AsProbe() {
  return [state = state, clock = clock](const std::vector<Ipv6Endpoint>& candidates,
                                        const std::string& instanceId, double timeoutSeconds,
                                        const std::function<bool()>& stop) {
    {
      std::unique_lock lock(state->mutex);
      state->calls.push_back({candidates, instanceId, timeoutSeconds, clock->Now()});
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return !state->held; });
    }
    return ProbeCandidatesWith(candidates, instanceId, stop,
                               [state](const Ipv6Endpoint& candidate) {
                                 TcpProbeResult result;
                                 result.candidate = candidate;
                                 std::lock_guard lock(state->mutex);
                                 if (state->passing.count(candidate.address) != 0) {
                                   result.passed = true;
                                   result.roundTripMs = 1.5;
                                   result.stage = kProbeStageExchange;
                                 } else {
                                   result.error = "connect timeout";
                                 }
                                 return result;
                               });
  };
}

void ScriptedProber::SetPassing(std::set<std::string> addresses) {
  std::lock_guard lock(state->mutex);
  state->passing = std::move(addresses);
}

void ScriptedProber::Hold() {
  std::lock_guard lock(state->mutex);
  state->held = true;
}

void ScriptedProber::Release() {
  std::lock_guard lock(state->mutex);
  state->held = false;
  state->changed.notify_all();
}

std::vector<ScriptedProber::Call> ScriptedProber::Calls() const {
  std::lock_guard lock(state->mutex);
  return state->calls;
}

bool ScriptedProber::AwaitCalls(std::size_t count) const {
  std::unique_lock lock(state->mutex);
  return state->changed.wait_for(lock, kHangGuard, [&] { return state->calls.size() >= count; });
}

DnsSdInstance GoodPeer(const std::string& label, const std::string& id, const std::string& ipv6) {
  DnsSdInstance instance;
  instance.instanceName = BuildServiceInstanceName(label);
  instance.hostName = label + ".local";
  instance.port = 15040;
  instance.ipv6 = ParseIpv6Address(ipv6);
  instance.txt = {{"id", id},  {"name", "Peer"}, {"w", "1280"}, {"h", "720"},   {"os", "1"},
                  {"dp", "1"}, {"tls", "1"},     {"pair", "1"}, {"dhello", "1"}};
  return instance;
}

void SetTxt(DnsSdInstance& instance, const std::string& key, const std::string& value) {
  for (DnsSdTxtProperty& property : instance.txt) {
    if (property.key == key) {
      property.value = value;
      return;
    }
  }
  instance.txt.push_back({key, value});
}

void RemoveTxt(DnsSdInstance& instance, const std::string& key) {
  std::erase_if(instance.txt,
                [&](const DnsSdTxtProperty& property) { return property.key == key; });
}

DiscoveryRig::DiscoveryRig(Probing probing) {
  BonjourDiscoveryEnvironment environment;
  environment.dnsSd = dnsSd;
  if (probing == Probing::kScripted) {
    environment.clock = clock;
    environment.probe = prober.AsProbe();
  }
  environment.localHostInfo = [] {
    return LocalHostInfo{"desk.local", Ipv4Bytes{192, 0, 2, 1}, ParseIpv6Address("fe80::10")};
  };
  environment.localInterfaces = [] {
    return std::vector<LocalIpv6Interface>{{"eth0", 3, "2001:db8::10"}, {"eth0", 3, "fe80::10%3"}};
  };
  environment.neighbors = [] {
    return std::optional<std::vector<Ipv6Neighbor>>(std::vector<Ipv6Neighbor>{
        {3, *ParseIpv6Address("fe80::b"), Ipv6NeighborState::kReachable}});
  };
  environment.log = log.Sink();
  manager = std::make_unique<BonjourDiscoveryManager>(std::move(environment));
  manager->SetListener(listener);
}

DiscoveryRig::~DiscoveryRig() {
  prober.Release();
  manager.reset();
}

BonjourServiceConfig DiscoveryRig::Config() const {
  BonjourServiceConfig config;
  config.instanceId = kLocalId;
  config.name = "Local";
  config.w = 1920;
  config.h = 1080;
  return config;
}

void DiscoveryRig::Announce(const std::string& service, const DnsSdInstance& instance) {
  dnsSd->SetResolveAnswer(service, {kDnsSdSuccess, instance});
  dnsSd->DeliverBrowse(service, 120);
}

}  // namespace Quillbay::Testing
