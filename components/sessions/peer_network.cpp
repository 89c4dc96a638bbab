/*
 * Passes each call on to the Impl that runs at that moment. A call copies the shared pointer under
 * implMutex and then works without the lock, so a Stop on another thread can empty the member
 * while the call still holds its object. With no Impl, calls do nothing or return false, zero or
 * an empty value. Start stores the Impl before it starts the network, and Stop takes it out before
 * stopping it.
 */
#include "components/sessions/peer_network.h"

#include <algorithm>

#include "components/sessions/peer_network_impl.h"

namespace Quillbay::Components {

PeerNetwork::PeerNetwork(std::wstring storagePath, std::uint16_t port, bool discoveryEnabled,
                         PeerNetworkOptions options)
    : storagePath(std::move(storagePath)),
      port(port),
      discoveryEnabled(discoveryEnabled),
      options(std::move(options)) {}

PeerNetwork::~PeerNetwork() { Stop(); }

bool PeerNetwork::Start(Listener listener) {
  // Checked here and stored below under separate locks, which is enough as long as one thread
  // starts the network.
  if (Current()) return true;
  // Each run gets a new Impl built from copies of the stored settings, so Start works again after
  // a Stop.
  auto started = std::make_shared<Impl>(storagePath, port, discoveryEnabled, options);
  started->SetCallbacks(std::move(listener));
  {
    // Set first: the worker's first reports may ask the facade for the devices.
    std::lock_guard lock(implMutex);
    impl = started;
  }
  if (started->StartNetwork()) return true;
  // Takes the failed Impl out again; stopping it reports the stopped state after the failure.
  Stop();
  return false;
}

void PeerNetwork::Stop() {
  std::shared_ptr<Impl> stopping;
  {
    std::lock_guard lock(implMutex);
    // Leaves the member null, so a second Stop finds nothing. The Impl is stopped outside the lock
    // because that joins the worker, whose callbacks may be waiting for implMutex in Current.
    stopping = std::move(impl);
  }
  // A call in progress on another thread keeps the Impl until it returns; a stopped Impl
  // refuses what it is asked.
  if (stopping) stopping->Stop();
}

std::shared_ptr<PeerNetwork::Impl> PeerNetwork::Current() const {
  std::lock_guard lock(implMutex);
  return impl;
}

bool PeerNetwork::ConnectDevice(const Device& device) {
  const std::shared_ptr<Impl> current = Current();
  if (!current) return false;
  // The caller's copy may be out of date, so the address and port come from the published entry.
  const std::vector<Device> snapshot = current->Devices();
  const auto chosen = std::find_if(snapshot.begin(), snapshot.end(), [&](const Device& entry) {
    return entry.id == device.id && entry.available && !entry.connected;
  });
  return chosen != snapshot.end() && current->ConnectDevice(*chosen);
}

void PeerNetwork::Disconnect(const std::wstring& name) {
  if (const std::shared_ptr<Impl> current = Current()) current->Disconnect(name);
}

void PeerNetwork::DisconnectSession(std::uint64_t session) {
  if (const std::shared_ptr<Impl> current = Current()) current->DisconnectSession(session);
}

void PeerNetwork::CloseAllSessions(const std::string& reason) {
  if (const std::shared_ptr<Impl> current = Current()) current->CloseAllSessions(reason);
}

bool PeerNetwork::SendClipboard(const ClipboardPacket::Payload& payload) {
  const std::shared_ptr<Impl> current = Current();
  return current && current->QueueClipboard(payload);
}

bool PeerNetwork::RelayDecodedImage(ClipboardPacket::Payload&& image) {
  const std::shared_ptr<Impl> current = Current();
  return current && current->RelayDecodedImage(std::move(image));
}

bool PeerNetwork::SendFile(std::uint64_t session, const Files::FileTransferPacket& packet) {
  const std::shared_ptr<Impl> current = Current();
  return current && current->SendFile(session, packet);
}

std::vector<PeerNetwork::Device> PeerNetwork::Devices() const {
  const std::shared_ptr<Impl> current = Current();
  return current ? current->Devices() : std::vector<Device>();
}

std::wstring PeerNetwork::LastPeerName() const {
  const std::shared_ptr<Impl> current = Current();
  return current ? current->LastPeerName() : L"";
}

void PeerNetwork::RecordFilesSender(std::uint64_t session) {
  if (const std::shared_ptr<Impl> current = Current()) current->RecordFilesSender(session);
}

std::uint16_t PeerNetwork::TcpPort() const {
  const std::shared_ptr<Impl> current = Current();
  return current ? current->TcpPort() : 0;
}

std::string PeerNetwork::LocalDeviceId() const {
  const std::shared_ptr<Impl> current = Current();
  return current ? current->LocalDeviceId() : std::string();
}

}  // namespace Quillbay::Components
