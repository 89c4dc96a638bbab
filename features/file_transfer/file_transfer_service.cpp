#include "features/file_transfer/file_transfer_service.h"

#include <utility>

namespace Quillbay::Features {

FileTransferService::FileTransferService(Components::PeerNetwork* network,
                                         NotifierFactory notifierFactory)
    : network(network), notifierFactory(std::move(notifierFactory)) {}

FileTransferService::~FileTransferService() { Stop(); }

Components::PeerNetwork::FileCallbacks FileTransferService::Callbacks() {
  // No session work exists yet: a ready session gets none, and its control packets have no
  // transfer to belong to.
  Components::PeerNetwork::FileCallbacks callbacks;
  callbacks.sessionReady = [](std::uint64_t, bool, const std::string&, const Components::DeviceKey&,
                              std::function<void()>) {};
  callbacks.sessionGone = [](std::uint64_t) {};
  callbacks.controlPacket = [](std::uint64_t, const Components::Files::FileTransferPacket&,
                               std::uint32_t) {};
  return callbacks;
}

void FileTransferService::HandleClipboardUpdate() {}

void FileTransferService::PublishCurrentClipboard() {}

std::optional<FileConflictRequest> FileTransferService::PendingConflict() const {
  return std::nullopt;
}

std::wstring FileTransferService::StatusText() const { return L"File transfer: disconnected"; }

std::vector<TransferStatus> FileTransferService::Transfers() const { return {}; }

// No session work runs, so there is nothing to end or wait for.
void FileTransferService::Stop() {}

}  // namespace Quillbay::Features
