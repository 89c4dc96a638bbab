/*
 * Passes the tray's calls to one ShareClipboardService and adds no state or locking of its own.
 * The file-transfer calls fetch the FileTransferService pointer afresh each time, because Start
 * creates that object and Stop destroys it, so a kept pointer would dangle.
 */
#include "features/share_clipboard/tray_services.h"

#include <utility>

namespace Quillbay::Features {

TrayServices::TrayServices(ShareClipboardOptions options)
    : service(std::make_unique<ShareClipboardService>(std::move(options))) {}

// The service's own destructor calls Stop again, which finds the transfer service and clipboard
// manager already gone.
TrayServices::~TrayServices() {
  if (service) service->Stop();
}

// After false the file-transfer pointer is null again, so the transfer calls below keep giving
// their not-started answers.
bool TrayServices::Start(void* window, Components::PeerNetwork::DevicesChanged devicesChanged,
                         Components::PeerNetwork::StateChanged stateChanged,
                         Components::PeerNetwork::PairingConfirmation confirmPairing,
                         Components::PeerNetwork::NewPairing newPairing) {
  return service->Start(window, std::move(devicesChanged), std::move(stateChanged),
                        std::move(confirmPairing), std::move(newPairing));
}

void TrayServices::Stop() {
  if (service) service->Stop();
}

bool TrayServices::ConnectDevice(const Device& device) { return service->ConnectDevice(device); }

std::wstring TrayServices::LastPeerName() const { return service->LastPeerName(); }

std::vector<TrayServices::Device> TrayServices::Devices() const { return service->Devices(); }

void TrayServices::Disconnect(const std::wstring& name) { service->Disconnect(name); }

// Goes to the peer network directly, since the service itself disconnects only by name.
void TrayServices::DisconnectSession(std::uint64_t session) {
  service->Network().DisconnectSession(session);
}

// An empty result means either no conflict or no transfer service; the caller can't tell which.
std::optional<FileConflictRequest> TrayServices::PendingConflict() const {
  const FileTransferService* transfers = service->FileTransfers();
  return transfers ? transfers->PendingConflict() : std::nullopt;
}

std::wstring TrayServices::TransferSummary() const {
  const FileTransferService* transfers = service->FileTransfers();
  return transfers ? transfers->StatusText() : kTransferNotStartedText;
}

std::vector<TransferStatus> TrayServices::Transfers() const {
  const FileTransferService* transfers = service->FileTransfers();
  return transfers ? transfers->Transfers() : std::vector<TransferStatus>();
}

// An id the tray still holds after Stop is ignored without a report.
void TrayServices::CancelTransfer(const std::string& transferId) {
  if (FileTransferService* transfers = service->FileTransfers()) transfers->Cancel(transferId);
}

void TrayServices::ResolveConflict(const std::string& requestId,
                                   const FileConflictDecision& decision) {
  if (FileTransferService* transfers = service->FileTransfers()) {
    transfers->ResolveConflict(requestId, decision);
  }
}

void TrayServices::OnClipboardUpdate() { service->OnClipboardUpdate(); }

void TrayServices::OnTimer() { service->OnTimer(); }

// Take these before Stop, which ends the inbox period and empties the queue.
std::vector<std::uint32_t> TrayServices::TakeReceivedNotifications() {
  return service->TakeReceivedNotifications();
}

}  // namespace Quillbay::Features
