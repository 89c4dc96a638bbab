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
  if (impl) return true;
  impl = std::make_shared<Impl>(storagePath, port, discoveryEnabled, options);
  impl->SetCallbacks(std::move(listener));
  if (impl->StartNetwork()) return true;
  impl->Stop();
  impl.reset();
  return false;
}

void PeerNetwork::Stop() {
  if (!impl) return;
  impl->Stop();
  impl.reset();
}

bool PeerNetwork::ConnectDevice(const Device& device) {
  if (!impl) return false;
  const std::vector<Device> snapshot = impl->Devices();
  const auto chosen = std::find_if(snapshot.begin(), snapshot.end(), [&](const Device& entry) {
    return entry.id == device.id && entry.available && !entry.connected;
  });
  return chosen != snapshot.end() && impl->ConnectDevice(*chosen);
}

void PeerNetwork::Disconnect(const std::wstring& name) {
  if (impl) impl->Disconnect(name);
}

void PeerNetwork::DisconnectSession(std::uint64_t session) {
  if (impl) impl->DisconnectSession(session);
}

void PeerNetwork::CloseAllSessions(const std::string& reason) {
  if (impl) impl->CloseAllSessions(reason);
}

bool PeerNetwork::SendClipboard(const ClipboardPacket::Payload& payload) {
  return impl && impl->QueueClipboard(payload);
}

bool PeerNetwork::RelayDecodedImage(ClipboardPacket::Payload&& image) {
  return impl && impl->RelayDecodedImage(std::move(image));
}

bool PeerNetwork::SendFile(std::uint64_t session, const Files::FileTransferPacket& packet) {
  return impl && impl->SendFile(session, packet);
}

std::vector<PeerNetwork::Device> PeerNetwork::Devices() const {
  return impl ? impl->Devices() : std::vector<Device>();
}

std::wstring PeerNetwork::LastPeerName() const { return impl ? impl->LastPeerName() : L""; }

void PeerNetwork::RecordFilesSender(std::uint64_t session) {
  if (impl) impl->RecordFilesSender(session);
}

std::uint16_t PeerNetwork::TcpPort() const { return impl ? impl->TcpPort() : 0; }

std::string PeerNetwork::LocalDeviceId() const {
  return impl ? impl->LocalDeviceId() : std::string();
}

}  // namespace Quillbay::Components
