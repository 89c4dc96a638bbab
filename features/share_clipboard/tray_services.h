#pragma once
// The tray's one holder of clipboard sharing: it makes the share-clipboard service at
// construction (which starts nothing) and forwards the tray's calls to it and, for file
// transfer, to the service's file-transfer service while one exists. Destroying the holder
// stops the service first. Used on the tray's UI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/file_transfer/file_transfer_service.h"
#include "features/file_transfer/transfer_status.h"
#include "features/share_clipboard/share_clipboard_service.h"

namespace Quillbay::Features {

class TrayServices {
 public:
  using Device = Components::PeerNetwork::Device;

  // The tray's summary while no file-transfer service exists: "File transfer: not started".
  static constexpr wchar_t kTransferNotStartedText[] =
      L"\u6A94\u6848\u50B3\u8F38\uFF1A\u672A\u555F\u52D5";

  explicit TrayServices(ShareClipboardOptions options = {});
  ~TrayServices();
  TrayServices(const TrayServices&) = delete;
  TrayServices& operator=(const TrayServices&) = delete;

  bool Start(void* window, Components::PeerNetwork::DevicesChanged devicesChanged,
             Components::PeerNetwork::StateChanged stateChanged,
             Components::PeerNetwork::PairingConfirmation confirmPairing,
             Components::PeerNetwork::NewPairing newPairing);
  void Stop();

  bool ConnectDevice(const Device& device);
  std::wstring LastPeerName() const;
  std::vector<Device> Devices() const;
  void Disconnect(const std::wstring& name);
  void DisconnectSession(std::uint64_t session);

  std::optional<FileConflictRequest> PendingConflict() const;
  std::wstring TransferSummary() const;
  std::vector<TransferStatus> Transfers() const;

  void OnClipboardUpdate();
  void OnTimer();
  std::vector<std::uint32_t> TakeReceivedNotifications();

  // The held service, for test builds of the tray that play the network's neighbours.
  ShareClipboardService& ServiceForTesting() { return *service; }

 private:
  std::unique_ptr<ShareClipboardService> service;  // Always held.
};

}  // namespace Quillbay::Features
