// Pairing: the trust check of the peer's key, the user's confirmation against the six-digit
// code, the "PAIR" answers of both sides and the save of the pairing.
#include "components/sessions/pairing_questions.h"
#include "components/sessions/peer_network_impl.h"
#include "components/sessions/session_log.h"
#include "components/sessions/session_packets.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components {

void PeerNetwork::Impl::HandlePairingAnswer(Session& session,
                                            const std::vector<std::uint8_t>& payload) {
  workerOwner.Check(__func__);
  const std::optional<bool> accepted = ParsePairingAnswer(payload);
  if (!accepted) {
    RejectPairing(session, SessionText::kInvalidPairingResponse, true);
  } else if (*accepted) {
    session.remoteAccepted = true;
    SessionLogFor(*session.connection, "remote pairing accepted device=" + session.device.id);
    CompletePairing(session);
  } else {
    // The other user said no: asking again every few seconds would only repeat the question.
    // Automatic connection leaves the device alone until this user connects it by hand.
    autoConnect.Forget(session.device.name);
    SaveSettings();
    RejectPairing(session, "rejected by peer", false);
  }
}

void PeerNetwork::Impl::BeginPairing(Session& session) {
  workerOwner.Check(__func__);
  const PairingCheckResult trust = pairingStore.Check(session.device.id, session.peerKey);
  session.newPairing = trust != PairingCheckResult::kTrusted;
  const std::wstring code =
      VerificationCode(session.connection->LocalPublicKeySha256(), session.peerKey);
  if (code.empty()) {
    RejectPairing(session, "verification code unavailable", true);
    return;
  }
  if (trust == PairingCheckResult::kTrusted) {
    session.localAccepted = true;
    SessionLogFor(*session.connection, "trusted peer recognized device=" + session.device.id +
                                           "; awaiting mutual confirmation");
    SendSessionPacket(session, SessionPacketType::kPairing, BuildPairingAnswer(true));
    return;
  }
  if (!callbacks.pairingConfirmation || !pairingQuestions) {
    RejectPairing(session, "confirmation UI unavailable", true);
    return;
  }
  const bool identityChanged = trust == PairingCheckResult::kIdentityChanged;
  SessionLogFor(*session.connection, "pairing confirmation requested device=" + session.device.id +
                                         " code=" + WideToUtf8(code) +
                                         " identityChanged=" + (identityChanged ? "YES" : "NO"));
  std::optional<PairingQuestions::Declined> declined;
  try {
    declined = pairingQuestions->Ask(session.id, session.connection->EndpointHost(),
                                     {session.device.name, code, identityChanged});
  } catch (const std::system_error&) {
    RejectPairing(session, "confirmation UI unavailable", true);
    return;
  }
  if (Session* unasked = declined ? FindSession(declined->session) : nullptr) {
    RejectPairing(*unasked, declined->reason, true);
  }
}

void PeerNetwork::Impl::WithdrawPairingQuestion(const Session& session) {
  workerOwner.Check(__func__);
  if (session.phase != SessionPhase::kPairing || !pairingQuestions ||
      !pairingQuestions->Withdraw(session.id))
    return;
  SessionLog("pairing question withdrawn device=" + session.device.id);
}

void PeerNetwork::Impl::ApplyLocalPairingDecision(std::uint64_t id, bool accepted) {
  workerOwner.Check(__func__);
  Session* session = FindSession(id);
  if (session == nullptr || session->phase != SessionPhase::kPairing) return;
  if (!accepted) {
    // Nor is this user asked again and again: the same rule as for a peer's refusal.
    autoConnect.Forget(session->device.name);
    SaveSettings();
    RejectPairing(*session, "rejected locally", true);
    return;
  }
  session->localAccepted = true;
  SessionLogFor(*session->connection, "local pairing accepted device=" + session->device.id);
  if (SendSessionPacket(*session, SessionPacketType::kPairing, BuildPairingAnswer(true))) {
    CompletePairing(*session);
  }
}

void PeerNetwork::Impl::RejectPairing(Session& session, const std::string& reason,
                                      bool sendReject) {
  workerOwner.Check(__func__);
  // The refusal is the session's last word, so that the peer closes too.
  CloseSession(session.connection, "pairing rejected: " + reason, Network::kLogError,
               sendReject ? MakeFrame(SessionPacketType::kPairing, BuildPairingAnswer(false))
                          : std::nullopt);
}

void PeerNetwork::Impl::CompletePairing(Session& session) {
  workerOwner.Check(__func__);
  if (session.phase != SessionPhase::kPairing || !session.localAccepted ||
      !session.remoteAccepted) {
    return;
  }
  if (!pairingStore.Save(session.device.id, session.device.name, session.peerKey)) {
    CloseSession(session.connection, "save paired device failed", Network::kLogError);
    return;
  }
  session.phase = SessionPhase::kPaired;
  session.phaseStart = Now();
  // From here on the peer may send frames of any size. Lifted before this side's "RQST" or
  // "STAT" goes out, so the larger frames the peer may send once it has them never race it.
  session.connection->Trust();
  const std::string endpoint = FormatEndpoint(*session.connection);
  SessionLog("mutual pairing completed device=" + session.device.id + " endpoint=" + endpoint);
  if (session.newPairing && callbacks.newPairing) {
    try {
      callbacks.newPairing();
    } catch (...) {
      SessionLog("new pairing callback failed", Network::kLogError);
    }
  }
  if (session.initiator &&
      SendSessionPacket(session, SessionPacketType::kRequestState, std::vector<std::uint8_t>())) {
    SessionLog("Request State sent endpoint=" + endpoint);
  }
}

}  // namespace Quillbay::Components
