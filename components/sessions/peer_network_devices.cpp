// What the peer network knows of the other computers and how it reaches them: the device
// list, the discovery switch and the connection state, the user's connect, the single
// outgoing connect and automatic connection to remembered devices.
#include <algorithm>
#include <exception>
#include <future>
#include <memory>

#include "components/peers/device_list.h"
#include "components/sessions/peer_network_impl.h"
#include "components/sessions/session_log.h"
#include "network/addresses/ipv6_interfaces.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components {

void PeerNetwork::Impl::TakeDiscoveredDevices(std::vector<PeerDevice> devices) {
  workerOwner.Check(__func__);
  if (!discoveryOn) return;
  for (const PeerDevice& device : devices) {
    const auto before = std::find_if(discovered.begin(), discovered.end(),
                                     [&](const PeerDevice& d) { return d.id == device.id; });
    // A peer that came back (after a crash, on another port) is tried at once.
    if (before == discovered.end() || before->address != device.address ||
        before->port != device.port) {
      autoConnect.EndHoldOff(device.name);
    }
  }
  discovered = std::move(devices);
  for (Session& session : sessions) {
    if (!IsProvisionalDeviceId(session.device.id)) continue;
    const std::string host = session.connection->EndpointHost();
    const auto found =
        std::find_if(discovered.begin(), discovered.end(),
                     [&](const PeerDevice& device) { return device.address == host; });
    if (found != discovered.end()) session.device = *found;
  }
  PublishDevices();
}

void PeerNetwork::Impl::PublishDevices() {
  workerOwner.Check(__func__);
  std::vector<PeerDevice> connected;
  for (const Session& session : sessions) {
    if (!session.Active()) continue;
    PeerDevice record = session.device;
    record.available = true;
    record.connected = true;
    record.session = session.id;
    connected.push_back(std::move(record));
  }
  std::vector<PeerDevice> list = MergeDeviceList(discovered, connected);
  {
    std::lock_guard lock(stateMutex);
    published = std::move(list);
    if (connected.empty()) lastPeerName.clear();
  }
  if (callbacks.devicesChanged) callbacks.devicesChanged();
}

void PeerNetwork::Impl::UpdateDiscovery() {
  workerOwner.Check(__func__);
  const std::size_t active = ActiveCount();
  const bool wanted = !IsStopping() && active < kMaxActiveSessions;
  if (discoveryOn.exchange(wanted) != wanted) {
    if (wanted) {
      SessionLog("Discovery starting intervalMs=1000");
      if (discoveryEnabled) discovery.Start(discoveryConfig);
      SessionLog("Discovery started");
    } else {
      if (discoveryEnabled) discovery.Stop();
      SessionLog("Discovery stopped");
    }
  }
  if (active == 0) {
    std::lock_guard lock(queueMutex);
    outgoing.clear();
  }
  PublishDevices();
  const ConnectionStateReport report =
      DescribeConnectionState(active, sessions.size(), connect.pending);
  ReportState(report.state, report.text);
}

bool PeerNetwork::Impl::ConnectDevice(const PeerDevice& device) {
  if (device.port == 0 || device.address.empty()) return false;
  return PostOrLogDrop([this, device] { RunConnectTask(device); },
                       [&] { return "connect request device=" + device.id; });
}

void PeerNetwork::Impl::RunConnectTask(const PeerDevice& device) {
  workerOwner.Check(__func__);
  if (ActiveCount() >= kMaxActiveSessions || connect.pending || HasSessionFor(device)) return;
  if (autoConnect.RememberChoice(device.name) == AutoConnect::Remembered::kRefused) {
    SessionLog("auto-connect entry refused; device not remembered device=" + device.id,
               Network::kLogWarning);
  }
  SaveSettings();
  BeginConnect(device);
}

bool PeerNetwork::Impl::HasSessionFor(const PeerDevice& device) const {
  workerOwner.Check(__func__);
  return std::any_of(sessions.begin(), sessions.end(), [&](const Session& session) {
    return (!device.id.empty() && session.device.id == device.id) ||
           (session.initiator && session.device.address == device.address &&
            session.device.port == device.port);
  });
}

void PeerNetwork::Impl::BeginConnect(const PeerDevice& device) {
  workerOwner.Check(__func__);
  if (IsStopping() || connect.pending || ActiveCount() >= kMaxActiveSessions ||
      HasSessionFor(device)) {
    return;
  }
  autoConnect.ClearTarget();
  const std::string host = Network::ScopeLinkLocalAddress(device.address, device.interfaceName);
  // A device that keeps failing is tried again and again; its first failure was logged with
  // its cause, and the attempts after it say nothing until one succeeds.
  const bool quiet = autoConnect.FailuresOf(device.name) > 0;
  if (!quiet) SessionLog("connect begin role=initiator device=" + device.id);
  const std::uint32_t index = Network::FindIpv6InterfaceIndex(device.interfaceName).value_or(0);
  // The connect blocks for up to the connect and handshake time-outs, so it runs on a thread
  // of its own; the network manager posts the ready connection back to the worker. The result
  // is set before the worker is woken, so that its poll finds it, failed connects included.
  auto result = std::make_shared<std::promise<Connection>>();
  connect.result = result->get_future();
  connect.thread = std::async(std::launch::async, [this, result, host, port = device.port, index,
                                                   interfaceName = device.interfaceName, quiet] {
    try {
      if (!interfaceName.empty() && index == 0) {
        if (!quiet) {
          SessionLog(
              "connect failed: selected network interface unavailable interface=" + interfaceName,
              Network::kLogError);
        }
        result->set_value(nullptr);
      } else {
        result->set_value(networkManager.Connect(host, port, index, quiet));
      }
    } catch (...) {
      result->set_exception(std::current_exception());
    }
    WakeWorker();
  });
  connect.target = device;
  connect.pending = true;
  UpdateDiscovery();
}

void PeerNetwork::Impl::PollConnect(SteadyTime now) {
  workerOwner.Check(__func__);
  if (!connect.pending ||
      connect.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return;
  }
  const PeerDevice target = std::move(connect.target);
  const Connection produced = TakeConnectResult();
  // The ready notification has normally registered it already; one that closed meanwhile is
  // not registered again.
  if (produced && produced->IsOpen()) {
    if (FindSession(produced.get()) == nullptr) RegisterSession(produced, true, target);
  } else if (!produced) {
    autoConnect.ClearTarget();
    const std::uint32_t failures = autoConnect.NoteFailedConnect(target.name, now);
    if (failures == 1) {
      SessionLog("automatic connects failing device=" + target.id +
                     " name=" + WideToUtf8(target.name) + "; tried again after " +
                     std::to_string(AutoConnectBackOff(1).count()) +
                     " s, then twice as long each time up to " +
                     std::to_string(kAutoConnectLongestHoldOff.count()) + " s",
                 Network::kLogWarning);
    }
    // A peer that crashed and came back listens on another port; what discovery holds may be
    // an announcement it has since replaced, or records that have expired.
    if (discoveryEnabled && !target.id.empty()) discovery.ResolveAgain(target.id, failures > 1);
  }
  UpdateDiscovery();
}

PeerNetwork::Impl::Connection PeerNetwork::Impl::TakeConnectResult() {
  workerOwner.Check(__func__);
  Connection produced;
  try {
    produced = connect.result.get();
  } catch (const std::exception& failure) {
    SessionLog(std::string("connect failed: ") + failure.what(), Network::kLogError);
  }
  // The thread ends right after it woke the worker.
  connect.thread = {};
  connect.pending = false;
  connect.target = {};
  return produced;
}

void PeerNetwork::Impl::RunAutoConnect(SteadyTime now) {
  workerOwner.Check(__func__);
  const bool allActive = std::all_of(sessions.begin(), sessions.end(),
                                     [](const Session& session) { return session.Active(); });
  const bool enabled =
      !connect.pending && (sessions.empty() || (ActiveCount() < kMaxActiveSessions && allActive));
  std::vector<PeerDevice> candidates;
  for (const PeerDevice& device : discovered) {
    if (!HasSessionFor(device)) candidates.push_back(device);
  }
  autoConnect.Schedule(candidates, now, enabled);
  if (const std::optional<PeerDevice> due = autoConnect.TakeDue(now, enabled)) BeginConnect(*due);
}

void PeerNetwork::Impl::SaveSettings() {
  workerOwner.Check(__func__);
  if (!settingsStore.Save(autoConnect.Settings())) {
    SessionLog("settings save failed", Network::kLogError);
  }
}

}  // namespace Quillbay::Components
