/*
 * Keeps a table of transfer managers, one for each peer session, and passes session events and the
 * user's requests on to them. The session layer's callbacks lead to StartSession,
 * HandleControlPacket and EndSession, while packets from the managers go out through
 * SendControlPacket. Methods take shared pointers out of the table under the mutex and call the
 * managers after releasing it. An ended session's slot is only marked inactive, so its rows can
 * still be listed until StartSession evicts it or Stop empties the table.
 */
#include "features/file_transfer/file_transfer_service.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "components/files/protocol/file_transfer_log.h"
#include "features/file_transfer/file_transfer_manager.h"
#include "features/file_transfer/transfer_texts.h"

namespace Quillbay::Features {
namespace {

using Components::Files::ControlSender;
using Components::Files::FileTransferPacket;
using Components::Files::SessionTransfers;

// Slots kept while fewer sessions are live; ended sessions' slots make room first.
constexpr std::size_t kMaxSlots = 8;

// Fills only the members that came empty. The lambda holds its own copies of rowAdded and commons,
// because it runs later, whenever a session starts.
FileTransferService::Parts WithProductParts(
    FileTransferService::Parts parts, Components::PeerNetwork* network,
    const std::function<void()>& rowAdded,
    const std::shared_ptr<Components::Files::TransferCommons>& commons) {
  if (!parts.makeManager) {
    parts.makeManager = [rowAdded,
                         commons](ControlSender sendControl) -> std::shared_ptr<SessionTransfers> {
      return std::make_shared<Components::Files::FileTransferManager>(
          std::move(sendControl), std::nullopt, nullptr, rowAdded, commons);
    };
  }
  if (!parts.devices) {
    parts.devices = [network] {
      // Without a network the list is empty, so PeerNameOf finds no entry and the peer's name
      // stays empty.
      return network ? network->Devices() : std::vector<Components::PeerNetwork::Device>();
    };
  }
  return parts;
}

}  // namespace

// Members are built in the order the class declares them, so commons must stay declared before
// parts: WithProductParts copies the pointer while parts is being built.
FileTransferService::FileTransferService(Components::PeerNetwork* network,
                                         NotifierFactory notifierFactory, Parts givenParts,
                                         const std::function<void()>& rowAdded)
    : network(network),
      notifierFactory(std::move(notifierFactory)),
      commons(std::make_shared<Components::Files::TransferCommons>()),
      parts(WithProductParts(std::move(givenParts), network, rowAdded, commons)) {}

// The managers hold a sender that captures this object, so they are stopped before its members go
// away.
FileTransferService::~FileTransferService() { Stop(); }

// The functions capture this object and must not be called after it is destroyed.
Components::PeerNetwork::FileCallbacks FileTransferService::Callbacks() {
  Components::PeerNetwork::FileCallbacks callbacks;
  callbacks.sessionReady =
      [this](std::uint64_t session, bool initiator, const std::string& peerHost,
             const Components::DeviceKey& peerIdentity, std::function<void()> touchActivity) {
        StartSession(session, initiator, peerHost, peerIdentity, std::move(touchActivity));
      };
  callbacks.sessionGone = [this](std::uint64_t session) { EndSession(session); };
  callbacks.controlPacket = [this](std::uint64_t session, const FileTransferPacket& packet,
                                   std::uint32_t clipboardSequence) {
    HandleControlPacket(session, packet, clipboardSequence);
  };
  return callbacks;
}

void FileTransferService::StartSession(std::uint64_t session, bool initiator,
                                       const std::string& peerHost,
                                       const Components::DeviceKey& peerIdentity,
                                       std::function<void()> touchActivity) {
  // Looked up before the lock is taken and stored in the slot, so later changes in the device list
  // do not rename the session's rows.
  const std::wstring peerName = PeerNameOf(session);
  std::shared_ptr<SessionTransfers> manager;
  try {
    manager = parts.makeManager([this](std::uint64_t id, const FileTransferPacket& packet) {
      return SendControlPacket(id, packet);
    });
  } catch (const std::system_error& error) {
    // No thread for the manager: the session goes on without file transfer rather than
    // ending the program on the session worker.
    Components::Files::LogFileTransfer("file transfer manager unavailable session=" +
                                           std::to_string(session) + " reason=" + error.what(),
                                       Network::kLogError);
    return;
  }
  std::vector<std::shared_ptr<SessionTransfers>> evicted;
  {
    std::lock_guard lock(mutex);
    // A session that returns while its slot exists keeps its manager; the new one is dropped
    // (its destruction, outside the lock, stops it).
    if (stopped || sessions.contains(session)) return;
    // With 8 slots of which sessions 3 and 5 have ended, only 3 goes: 7 slots remain, the loop
    // stops, and the new session makes 8 again.
    while (sessions.size() >= kMaxSlots) {
      const auto ended = std::find_if(sessions.begin(), sessions.end(),
                                      [](const auto& entry) { return !entry.second.active; });
      if (ended == sessions.end()) break;
      // Moved out rather than destroyed here, because stopping a manager may take time and must
      // not happen under the mutex.
      evicted.push_back(std::move(ended->second.manager));
      sessions.erase(ended);
    }
    sessions.emplace(session, FileTransferSessionSlot{manager, peerName, true});
  }
  for (const std::shared_ptr<SessionTransfers>& old : evicted) old->Stop();
  // Drops this function's hold on the evicted managers before the new one begins.
  evicted.clear();
  std::function<void()> notifier =
      notifierFactory ? notifierFactory(session) : std::function<void()>();
  // The slot already exists at this point, and the local pointer keeps the manager alive even if
  // its slot is removed meanwhile.
  manager->Begin(session, initiator, peerHost, std::move(notifier), peerIdentity,
                 std::move(touchActivity));
}

void FileTransferService::EndSession(std::uint64_t session) {
  std::shared_ptr<SessionTransfers> manager;
  {
    std::lock_guard lock(mutex);
    const auto found = sessions.find(session);
    // This also covers a session that never got a manager and a table that Stop has emptied.
    if (found == sessions.end()) return;
    found->second.active = false;
    manager = found->second.manager;
  }
  manager->End();
}

void FileTransferService::HandleControlPacket(std::uint64_t session,
                                              const FileTransferPacket& packet,
                                              std::uint32_t clipboardSequence) {
  std::shared_ptr<SessionTransfers> manager;
  {
    std::lock_guard lock(mutex);
    const auto found = sessions.find(session);
    if (stopped || found == sessions.end() || !found->second.active) return;
    manager = found->second.manager;
  }
  manager->Receive(session, packet, clipboardSequence);
}

bool FileTransferService::SendControlPacket(std::uint64_t session,
                                            const FileTransferPacket& packet) {
  // False covers both a missing network and a refused packet. The manager's SendControl turns it
  // into an error.
  return network != nullptr && network->SendFile(session, packet);
}

void FileTransferService::Cancel(const std::string& transferId) {
  // In the managers' CancelJobs an empty id stands for every job, so it must not get that far.
  if (transferId.empty()) return;
  for (const SlotCopy& copy : SnapshotSessions()) copy.slot.manager->Cancel(transferId);
}

std::optional<FileConflictRequest> FileTransferService::PendingConflict() const {
  for (const SlotCopy& copy : SnapshotSessions()) {
    // The first manager in session order that has a question is served; a question of a later
    // session shows once this one is gone.
    if (std::optional<FileConflictRequest> request = copy.slot.manager->PendingConflict()) {
      return request;
    }
  }
  return std::nullopt;
}

void FileTransferService::HandleClipboardUpdate() {
  for (const SlotCopy& copy : SnapshotSessions()) {
    if (copy.slot.active) copy.slot.manager->HandleClipboardUpdate();
  }
}

void FileTransferService::PublishCurrentClipboard() {
  for (const SlotCopy& copy : SnapshotSessions()) {
    if (copy.slot.active) copy.slot.manager->PublishCurrentClipboard();
  }
}

void FileTransferService::ResolveConflict(const std::string& requestId,
                                          const FileConflictDecision& decision) {
  for (const SlotCopy& copy : SnapshotSessions()) {
    // The service does not remember which manager asked, so the answer goes to each of them along
    // with the request id.
    copy.slot.manager->ResolveConflict(requestId, decision);
  }
}

std::wstring FileTransferService::StatusText() const {
  std::wstring text;
  for (const SlotCopy& copy : SnapshotSessions()) {
    if (!copy.slot.active) continue;
    // The separator is added only after some text, so there is none in front of the first live
    // session.
    if (!text.empty()) text += kStatusLineSeparator;
    text += PeerStatusText(copy.slot.peerName, copy.slot.manager->StatusText());
  }
  return text.empty() ? kStatusDisconnected : text;
}

std::vector<TransferStatus> FileTransferService::Transfers() const {
  std::vector<TransferStatus> rows;
  for (const SlotCopy& copy : SnapshotSessions()) {
    for (TransferStatus& row : copy.slot.manager->Transfers()) {
      // Filled in here because Begin gives the manager the peer's host but not this name.
      row.peerName = copy.slot.peerName;
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

void FileTransferService::Stop() {
  std::map<std::uint64_t, FileTransferSessionSlot> taken;
  {
    std::lock_guard lock(mutex);
    stopped = true;
    // The swap leaves the table empty under the lock, so a second Stop finds nothing to do and the
    // managers are stopped without holding the mutex.
    taken.swap(sessions);
  }
  for (auto& [session, slot] : taken) slot.manager->Stop();
}

// The copies share ownership, so a manager evicted in the meantime lives until its copy is gone. A
// caller may therefore still reach a manager that was just stopped.
std::vector<FileTransferService::SlotCopy> FileTransferService::SnapshotSessions() const {
  std::lock_guard lock(mutex);
  std::vector<SlotCopy> copies;
  copies.reserve(sessions.size());
  for (const auto& [session, slot] : sessions) copies.push_back({session, slot});
  return copies;
}

std::wstring FileTransferService::PeerNameOf(std::uint64_t session) const {
  for (const Components::PeerNetwork::Device& device : parts.devices()) {
    if (device.session == session) return device.name;
  }
  return {};
}

}  // namespace Quillbay::Features
