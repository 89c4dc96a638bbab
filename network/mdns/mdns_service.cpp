#include "network/mdns/mdns_service.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "network/addresses/local_host_info.h"
#include "network/base/secure_random.h"
#include "network/log/log.h"
#include "network/mdns/browse_report_queue.h"
#include "network/mdns/mdns_engine.h"
#include "network/mdns/mdns_sockets.h"
#include "network/mdns/serial_callback_queue.h"

namespace Quillbay::Network {
namespace {

using std::chrono::milliseconds;

// A browse callback may block its thread for a whole resolve (discovery resolves inside
// it), while the resolve's own completion needs another thread: four allow three such
// waits at once.
constexpr int kCallbackThreads = 4;
// Addresses come and go (DHCP, a cable plugged in); the list is read again this often.
constexpr auto kInterfaceRefresh = std::chrono::seconds(15);
constexpr DnsSdRequestId kRegistrationKey = 0;
// A browse's reports wait here while its callback is busy (discovery resolves inside it).
// Twice the instances one browse can hold: room for the arrival and the departure of each.
// Beyond it the oldest arrival is dropped, and reported again at its next announcement.
constexpr std::size_t kMaxQueuedBrowseRecords = 2 * MdnsCache::kDefaultMaxRecordsPerName;

// How long one turn of the network thread may spend on the responses it read. Announcements
// that come faster than this computer digests them are dropped past it, rather than left to
// fill the socket's buffer, where the kernel would drop queries and announcements alike.
// Unsolicited announcements are repeated and asked for again; a query waits no longer than
// this for its turn.
constexpr auto kDigestBudget = std::chrono::milliseconds(50);

// Only the header's response bit is looked at; the engine decodes the rest.
bool IsResponse(const MdnsSockets::Datagram& datagram) {
  return datagram.bytes.size() > 2 && (datagram.bytes[2] & 0x80) != 0;
}

// The computer's name up to its first dot; the responder adds ".local".
std::string ComputerHostLabel() {
  const std::string name = ReadComputerDnsHostName();
  return ComputerNameOrFallback(name.substr(0, name.find('.')));
}

std::string InterfaceNames(const std::vector<MdnsInterface>& interfaces) {
  std::string names;
  for (const MdnsInterface& i : interfaces) names += (names.empty() ? "" : ",") + i.name;
  return names.empty() ? "<none>" : names;
}

class MdnsService final : public DnsSdService {
 public:
  MdnsService(MdnsServiceOptions options, std::uint64_t seed)
      : options(std::move(options)),
        generator(seed),
        engine([this](std::uint32_t bound) { return bound == 0 ? 0u : generator() % bound; },
               this->options.hostLabel.empty() ? ComputerHostLabel() : this->options.hostLabel,
               this->options.times) {}

  ~MdnsService() override { Stop(); }

  bool Start() {
    std::string error;
    const bool opened = sockets.Open(error);
    if (!error.empty())
      Log("Discovery", "mDNS sockets: " + error, opened ? kLogWarning : kLogError);
    if (!opened) return false;
    RefreshInterfaces(MdnsClock::now());
    Log("Discovery", "mDNS layer started interfaces=" + InterfaceNames(interfaces));
    running = true;
    network = std::thread([this] { NetworkLoop(); });
    callbacks.Start(kCallbackThreads);
    return true;
  }

  std::string Name() const override { return "own multicast DNS layer"; }

  std::uint32_t Register(const DnsSdInstance& instance, DnsSdRegisterCallback done) override {
    std::lock_guard lock(mutex);
    if (!Accepting()) return kDnsSdNotSupported;
    const std::uint32_t status = engine.Register(instance, MdnsClock::now());
    if (status == kDnsRequestPending) registerCallback = std::move(done);
    Wake();
    return status;
  }

  std::uint32_t DeRegister() override {
    std::lock_guard lock(mutex);
    if (!Accepting()) return kDnsSdNotSupported;
    const std::uint32_t status = engine.DeRegister(MdnsClock::now());
    // The withdrawal goes to the callback of this registration, not of a later one.
    TakeEngineOutput();
    Wake();
    return status;
  }

  std::uint32_t Browse(const std::string& serviceType, DnsSdBrowseCallback onRecord,
                       DnsSdRequestId& requestId) override {
    std::lock_guard lock(mutex);
    if (!Accepting()) return kDnsSdNotSupported;
    const DnsSdRequestId id = nextId++;
    const std::uint32_t status = engine.Browse(id, serviceType, MdnsClock::now());
    if (status != kDnsRequestPending) return status;
    browses[id].callback = std::move(onRecord);
    requestId = id;
    Wake();
    return status;
  }

  std::uint32_t Resolve(const std::string& instanceName, DnsSdResolveCallback done,
                        DnsSdRequestId& requestId) override {
    return StartResolve(instanceName, std::move(done), requestId, false);
  }

  std::uint32_t ResolveFresh(const std::string& instanceName, DnsSdResolveCallback done,
                             DnsSdRequestId& requestId) override {
    return StartResolve(instanceName, std::move(done), requestId, true);
  }

  std::uint32_t StartResolve(const std::string& instanceName, DnsSdResolveCallback done,
                             DnsSdRequestId& requestId, bool fresh) {
    std::lock_guard lock(mutex);
    if (!Accepting()) return kDnsSdNotSupported;
    const DnsSdRequestId id = nextId++;
    resolves[id] = std::move(done);
    const std::uint32_t status = engine.Resolve(id, instanceName, MdnsClock::now(), fresh);
    if (status != kDnsRequestPending) {
      resolves.erase(id);
      return status;
    }
    requestId = id;
    Wake();
    return status;
  }

  std::uint32_t Cancel(DnsSdRequestId requestId) override {
    std::unique_lock lock(mutex);
    if (browses.erase(requestId) != 0) {
      engine.Cancel(requestId);
      // Unlocked first: the running callback of the browse may be waiting for the lock to
      // look itself up. Once Cancel returns no callback of the browse runs, unless it is the
      // one calling.
      lock.unlock();
      callbacks.Cancel(requestId);
      return kDnsSdSuccess;
    }
    if (resolves.count(requestId) != 0 && engine.Cancel(requestId)) {
      TakeEngineOutput();
      return kDnsSdSuccess;
    }
    return kDnsSdInvalidParameter;
  }

  std::uint32_t QueryHostAddresses(const std::string& hostName,
                                   std::vector<std::string>& addresses) override {
    std::unique_lock lock(mutex);
    if (!Accepting()) return kDnsSdNotSupported;
    const DnsSdRequestId id = nextId++;
    const std::uint32_t status = engine.QueryHost(id, hostName, MdnsClock::now());
    if (status != kDnsRequestPending) return status;
    hostQueries[id];
    TakeEngineOutput();  // A cached answer completes at once.
    Wake();
    // The engine's own time limit ends the query; this one only guards against a stalled
    // network thread.
    const auto limit = options.times.hostQueryTimeout + milliseconds(500);
    hostQueryEnded.wait_for(lock, limit, [&] { return hostQueries[id].done || !running; });
    const HostResult result = std::move(hostQueries[id]);
    hostQueries.erase(id);
    if (!result.done) {
      engine.Cancel(id);
      return kDnsSdTimeout;
    }
    addresses = result.addresses;
    return result.status;
  }

 private:
  struct BrowseRequest {
    DnsSdBrowseCallback callback;
    BrowseReportQueue waiting{kMaxQueuedBrowseRecords};  // Not yet handed to the callback.
    bool draining = false;                               // A Drain is queued or running.
  };
  struct HostResult {
    bool done = false;
    std::uint32_t status = 0;
    std::vector<std::string> addresses;
  };

  // With the lock held. Once a stop is under way nothing new is taken on: the network
  // thread that would complete it may already be gone.
  bool Accepting() const { return running && !stopRequested; }

  // Called with the lock held.
  void Wake() { sockets.Wake(); }

  // Moves the engine's completions to the callback queue and its packets to the send queue;
  // with the lock held.
  void TakeEngineOutput() {
    MdnsOutbox out = engine.TakeOutbox();
    for (MdnsOutgoing& packet : out.packets) outgoing.push_back(std::move(packet));
    for (MdnsEvent& event : out.events) {
      switch (event.kind) {
        case MdnsEvent::Kind::kRegister: {
          DnsSdRegisterCallback callback = registerCallback;
          if (!callback) break;
          callbacks.Post(kRegistrationKey,
                         [callback, event] { callback(event.status, &event.instance); });
          break;
        }
        case MdnsEvent::Kind::kBrowse: {
          const auto found = browses.find(event.requestId);
          if (found != browses.end()) Queue(event.requestId, found->second, event.browseRecord);
          break;
        }
        case MdnsEvent::Kind::kResolve: {
          const auto found = resolves.find(event.requestId);
          if (found == resolves.end()) break;
          DnsSdResolveCallback callback = std::move(found->second);
          resolves.erase(found);
          callbacks.Post(event.requestId, [callback, event] {
            callback(event.status, event.status == kDnsSdSuccess ? &event.instance : nullptr);
          });
          break;
        }
        case MdnsEvent::Kind::kHostQuery: {
          const auto found = hostQueries.find(event.requestId);
          if (found != hostQueries.end()) {
            found->second.done = true;
            found->second.status = event.status;
            found->second.addresses = std::move(event.addresses);
          }
          break;
        }
      }
    }
    hostQueryEnded.notify_all();
  }

  // With the lock held.
  void Queue(DnsSdRequestId id, BrowseRequest& browse, const DnsSdBrowseRecord& record) {
    if (const std::optional<DnsSdBrowseRecord> dropped = browse.waiting.Push(record)) {
      ++droppedBrowseRecords;
      // Never heard of by the receiver, so the engine must not count it as reported.
      if (dropped->ttl != 0) engine.ForgetBrowseInstance(id, dropped->target);
    }
    if (browse.draining) return;
    browse.draining = true;
    callbacks.Post(id, [this, id] { Drain(id); });
  }

  // Runs the browse's callback for each waiting report in turn. Each is looked up when it
  // runs, not when it was queued: a report the engine gave out just before a Cancel must
  // not reach the browse's callback after that Cancel.
  void Drain(DnsSdRequestId id) {
    for (;;) {
      DnsSdBrowseCallback callback;
      DnsSdBrowseRecord record;
      {
        std::lock_guard lock(mutex);
        const auto found = browses.find(id);
        if (found == browses.end()) return;
        BrowseRequest& browse = found->second;
        std::optional<DnsSdBrowseRecord> next = browse.waiting.Pop();
        if (!next) {
          browse.draining = false;
          return;
        }
        record = std::move(*next);
        callback = browse.callback;
      }
      callback(kDnsSdSuccess, &record);
    }
  }

  // With the lock held: the lines for limits that bit since the last call, each said once.
  std::vector<std::string> TakeLimitNotices() {
    std::vector<std::string> lines;
    const MdnsCacheEvictions& evictions = engine.Querier().Cache().Evictions();
    if (evictions.overNameLimit != 0 && !nameLimitSaid) {
      nameLimitSaid = true;
      lines.push_back("mDNS cache holds at most " +
                      std::to_string(MdnsCache::kDefaultMaxRecordsPerName) + " records per name; " +
                      evictions.firstNameOverLimit +
                      " reached it, so its oldest unrefreshed records make room");
    }
    if (evictions.overCapacity != 0 && !capacitySaid) {
      capacitySaid = true;
      lines.push_back("mDNS cache holds at most " + std::to_string(MdnsCache::kDefaultCapacity) +
                      " records and is full, so the records closest to expiry make room");
    }
    if (undigestedResponses != 0 && !digestLimitSaid) {
      digestLimitSaid = true;
      lines.push_back(
          "mDNS responses arrive faster than they are digested; the excess is "
          "dropped while queries are still answered");
    }
    if (droppedBrowseRecords != 0 && !browseLimitSaid) {
      browseLimitSaid = true;
      lines.push_back("mDNS browse reports wait at most " +
                      std::to_string(kMaxQueuedBrowseRecords) +
                      " per browse; the oldest arrivals are dropped and reported again when "
                      "next announced");
    }
    return lines;
  }

  static void LogLimitNotices(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) Log("Discovery", line, kLogWarning);
  }

  void RefreshInterfaces(MdnsTime now) {
    std::vector<MdnsInterface> current = ListMdnsInterfaces(options.interfaceNames);
    nextInterfaceRefresh = now + kInterfaceRefresh;
    if (current == interfaces) return;
    interfaces = std::move(current);
    sockets.Join(interfaces);
    std::lock_guard lock(mutex);
    engine.SetInterfaces(interfaces, now);
  }

  void SendOutgoing(std::vector<MdnsOutgoing>& packets) {
    for (const MdnsOutgoing& packet : packets) {
      const std::vector<std::uint8_t> bytes = EncodeDnsMessage(packet.message);
      for (const MdnsInterface& on : interfaces) {
        if (packet.interfaceIndex == 0 || packet.interfaceIndex == on.index) {
          sockets.Send(bytes, on, packet.destination);
          if (packet.destination) break;
        }
      }
      const bool known = std::any_of(interfaces.begin(), interfaces.end(), [&](const auto& i) {
        return i.index == packet.interfaceIndex;
      });
      // A unicast answer to a packet from an interface the system did not name.
      if (packet.destination && !known && packet.interfaceIndex != 0) {
        sockets.Send(bytes, MdnsInterface{packet.interfaceIndex, {}, {}, {}}, packet.destination);
      }
    }
    packets.clear();
  }

  void NetworkLoop() {
    std::vector<MdnsOutgoing> packets;
    for (;;) {
      MdnsTime now = MdnsClock::now();
      if (now >= nextInterfaceRefresh) RefreshInterfaces(now);
      std::optional<MdnsTime> wake;
      bool stopping;
      std::vector<std::string> notices;
      {
        std::lock_guard lock(mutex);
        stopping = stopRequested;
        if (stopping) {
          engine.Shutdown(now);
        } else {
          engine.Poll(now);
        }
        TakeEngineOutput();
        packets.swap(outgoing);
        wake = engine.NextWake();
        notices = TakeLimitNotices();
      }
      SendOutgoing(packets);
      LogLimitNotices(notices);
      if (stopping) return;
      MdnsTime until = nextInterfaceRefresh;
      if (wake && *wake < until) until = *wake;
      now = MdnsClock::now();
      // Rounded up: waking a moment early would only spin until the time is reached.
      const auto waitMs = until <= now ? 0 : std::chrono::ceil<milliseconds>(until - now).count();
      std::vector<MdnsSockets::Datagram> datagrams = sockets.Wait(waitMs);
      if (datagrams.empty()) continue;
      // Queries first: an asker waiting for our answer must not wait while a flood of
      // announcements is digested. Their answers go out at the top of the next turn.
      std::stable_partition(datagrams.begin(), datagrams.end(),
                            [](const MdnsSockets::Datagram& d) { return !IsResponse(d); });
      const MdnsTime digestUntil = MdnsClock::now() + kDigestBudget;
      for (const MdnsSockets::Datagram& datagram : datagrams) {
        now = MdnsClock::now();
        std::lock_guard lock(mutex);
        if (IsResponse(datagram) && now >= digestUntil) {
          ++undigestedResponses;
          continue;
        }
        engine.HandlePacket(datagram.bytes.data(), datagram.bytes.size(), datagram.from, now);
      }
    }
  }

  void Stop() {
    {
      std::lock_guard lock(mutex);
      if (!running) return;
      stopRequested = true;
      Wake();
    }
    network.join();  // Sends the goodbyes and completes open requests on its way out.
    std::string dropped;
    {
      std::lock_guard lock(mutex);
      running = false;
      hostQueryEnded.notify_all();
      const MdnsCacheEvictions& evictions = engine.Querier().Cache().Evictions();
      if (evictions.overNameLimit + evictions.overCapacity + droppedBrowseRecords +
              undigestedResponses !=
          0) {
        dropped = "mDNS dropped over the limits: records per name=" +
                  std::to_string(evictions.overNameLimit) +
                  " records in a full cache=" + std::to_string(evictions.overCapacity) +
                  " undigested responses=" + std::to_string(undigestedResponses) +
                  " browse reports=" + std::to_string(droppedBrowseRecords);
      }
    }
    if (!dropped.empty()) Log("Discovery", dropped);
    callbacks.Stop();  // Runs the completions the network thread gave on its way out.
    sockets.Close();
    Log("Discovery", "mDNS layer stopped");
  }

  const MdnsServiceOptions options;
  std::mt19937_64 generator;  // Guarded by mutex (the engine draws under it).
  MdnsSockets sockets;        // Sending and receiving on the network thread; Wake anywhere.
  std::vector<MdnsInterface> interfaces;  // Network thread only.
  MdnsTime nextInterfaceRefresh{};        // Network thread only.
  std::thread network;
  // One key per request, so each request's callbacks come in order; the registration's
  // under kRegistrationKey.
  SerialCallbackQueue callbacks;

  std::mutex mutex;                        // Guards everything below and the engine.
  std::condition_variable hostQueryEnded;  // A host query completed, or the service stopped.
  MdnsEngine engine;
  bool running = false;
  bool stopRequested = false;
  DnsSdRequestId nextId = 1;
  DnsSdRegisterCallback registerCallback;
  std::map<DnsSdRequestId, BrowseRequest> browses;
  std::uint64_t droppedBrowseRecords = 0;
  std::uint64_t undigestedResponses = 0;
  bool nameLimitSaid = false;
  bool digestLimitSaid = false;
  bool capacitySaid = false;
  bool browseLimitSaid = false;
  std::map<DnsSdRequestId, DnsSdResolveCallback> resolves;
  std::map<DnsSdRequestId, HostResult> hostQueries;
  std::vector<MdnsOutgoing> outgoing;
};

// Stands in when no socket could be opened: every call says so.
class UnavailableService final : public DnsSdService {
 public:
  std::string Name() const override { return "own multicast DNS layer (no sockets)"; }
  std::uint32_t Register(const DnsSdInstance&, DnsSdRegisterCallback) override {
    return kDnsSdNotSupported;
  }
  std::uint32_t DeRegister() override { return kDnsSdNotSupported; }
  std::uint32_t Browse(const std::string&, DnsSdBrowseCallback, DnsSdRequestId&) override {
    return kDnsSdNotSupported;
  }
  std::uint32_t Resolve(const std::string&, DnsSdResolveCallback, DnsSdRequestId&) override {
    return kDnsSdNotSupported;
  }
  std::uint32_t Cancel(DnsSdRequestId) override { return kDnsSdNotSupported; }
  std::uint32_t QueryHostAddresses(const std::string&, std::vector<std::string>&) override {
    return kDnsSdNotSupported;
  }
};

}  // namespace

std::unique_ptr<DnsSdService> CreateMdnsService(MdnsServiceOptions options) {
  std::uint64_t seed = 0;
  // Probe and answer delays only need to differ between hosts; a clock seed serves when
  // the secure generator fails.
  if (!FillSecureRandom(reinterpret_cast<std::uint8_t*>(&seed), sizeof seed)) {
    seed = static_cast<std::uint64_t>(MdnsClock::now().time_since_epoch().count());
  }
  auto service = std::make_unique<MdnsService>(std::move(options), seed);
  if (!service->Start()) return std::make_unique<UnavailableService>();
  return service;
}

}  // namespace Quillbay::Network
