// File-transfer control packets on the session connections, both ways: the file-transfer
// service's sends, queued to the worker in call order, and the receipt of each control packet
// with the clipboard sequence at its arrival. The session layer reads nothing of them but
// their type and, for an offer, the sequence of the copy offered.
#include <string>

#include "components/files/protocol/file_transfer_packet.h"
#include "components/sessions/peer_network_impl.h"
#include "components/sessions/session_log.h"
#include "components/sessions/session_packets.h"

namespace Quillbay::Components {
namespace {

using Files::FileTransferPacket;

std::string Describe(std::uint32_t type, std::uint64_t session) {
  return "packet=" + Network::FourCCText(type) + " session=" + std::to_string(session);
}

}  // namespace

bool PeerNetwork::Impl::SendFile(std::uint64_t session, const FileTransferPacket& packet) {
  if (!FileTransferPacket::TravelsOnControlChannel(packet.type)) return false;
  FileSend send{session, packet.type, packet.localSequence, FileTransferPacket::Encode(packet)};
  if (send.payload.empty()) {
    SessionLog("file control encode rejected " + Describe(packet.type, session),
               Network::kLogError);
    return false;
  }
  SessionLog("file control queued " + Describe(packet.type, session) +
             " payloadBytes=" + std::to_string(send.payload.size()));
  const std::uint32_t type = packet.type;
  return PostOrLogDrop([this, send = std::move(send)] { RunFileSend(send); },
                       [&] { return "file control " + Describe(type, session); });
}

void PeerNetwork::Impl::RunFileSend(const FileSend& send) {
  workerOwner.Check(__func__);
  Session* session = FindSession(send.session);
  if (session == nullptr || !session->Active()) {
    SessionLog("file control dropped " + Describe(send.type, send.session) +
               " reason=session unavailable");
    return;
  }
  if (send.type == Files::FileTransferType::kOffer) {
    std::uint32_t current;
    bool advanced;
    {
      // Under the lock that QueueClipboard takes: a copy queued after this decision is kept.
      std::lock_guard lock(queueMutex);
      current = options.clipboardSequence();
      advanced = send.offerSequence && *send.offerSequence != current;
      // The queued items were read from the clipboard that the offer stands for, and the
      // offer replaces them. Once the clipboard has moved on they are most likely newer
      // copies than the offered files, so they stay and follow the offer.
      if (!advanced) outgoing.clear();
    }
    if (advanced) {
      SessionLog(
          "file offer clipboard sequence advanced queued=" + std::to_string(*send.offerSequence) +
          " current=" + std::to_string(current) + "; sending in queue order");
    }
  }
  // "file control sent" is logged once the frame has gone out.
  SendSessionPacket(*session, send.type, send.payload);
}

void PeerNetwork::Impl::HandleFileControl(Session& session, std::uint32_t type,
                                          const std::vector<std::uint8_t>& payload,
                                          std::uint32_t clipboardSequence) {
  workerOwner.Check(__func__);
  std::string reason;
  const std::optional<FileTransferPacket> packet =
      FileTransferPacket::Decode(type, payload, &reason);
  if (!packet || !callbacks.file.controlPacket) {
    SessionLog(InvalidFileTransferText(type, payload.size(), reason), Network::kLogError);
    return;
  }
  session.connection->TouchActivity();
  SessionLog("file control received " + Describe(type, session.id) + " payloadBytes=" +
             std::to_string(payload.size()) + " endpoint=" + FormatEndpoint(*session.connection));
  callbacks.file.controlPacket(session.id, *packet, clipboardSequence);
}

}  // namespace Quillbay::Components
