#include "components/clipboard/clipboard_manager.h"

#include <utility>

#include "components/clipboard/clipboard_payload_rules.h"

namespace Quillbay::Components {
namespace {

using Kind = ClipboardPacket::Kind;
using Payload = ClipboardPacket::Payload;

constexpr const char* kLogTag = "Clipboard";
// A text, RTF or HTML write can open a group that the rich form of the same copy then joins.
constexpr std::uint32_t kGroupOpeningKinds = (1u << 1) | (1u << 3) | (1u << 4);

std::string Describe(const Payload& payload) {
  static constexpr const char* kFormats[] = {"UNKNOWN", "TEXT", "DIB", "RTF", "HTML", "PNG"};
  const auto kind = static_cast<std::size_t>(payload.kind);
  return std::string(" format=") + (kind < std::size(kFormats) ? kFormats[kind] : kFormats[0]) +
         " dataBytes=" + std::to_string(payload.data.size());
}

std::size_t CompanionBytes(const std::optional<Payload>& plain) {
  return plain ? plain->data.size() : 0;
}

}  // namespace

ClipboardManager::ClipboardManager(std::unique_ptr<ClipboardAccess> access, LogSink logSink)
    : access(std::move(access)), guard(this->access.get()), logSink(std::move(logSink)) {}

ClipboardManager::~ClipboardManager() {
  Stop();
  guard.Disarm();
}

bool ClipboardManager::Start(void* window, unsigned long sequence,
                             LocalPayloadCallback localPayload, std::function<bool()> active,
                             RemoteAppliedCallback remoteApplied,
                             RemoteImageDecodedCallback remoteImageDecoded) {
  Stop();
  onLocalPayload = std::move(localPayload);
  isActive = std::move(active);
  onRemoteApplied = std::move(remoteApplied);
  onRemoteImageDecoded = std::move(remoteImageDecoded);
  if (!guard.Arm(window, static_cast<std::uint32_t>(sequence),
                 [this] { ReadLocalClipboard(false); })) {
    onLocalPayload = nullptr;
    onRemoteApplied = nullptr;
    onRemoteImageDecoded = nullptr;
    return false;
  }
  Emit("monitor started", Network::kLogInfo);
  return true;
}

void ClipboardManager::Stop() {
  guard.Disarm();
  LogWriteResult("skipped_stopped", "", Network::kLogInfo);
  pendingWrite.reset();
  lastRemoteWrite.reset();
  isActive = nullptr;
  if (onLocalPayload) Emit("monitor stopped", Network::kLogInfo);
  onLocalPayload = nullptr;
  onRemoteApplied = nullptr;
  onRemoteImageDecoded = nullptr;
  explicitSyncPending = false;
  appliedGroup.reset();
}

void ClipboardManager::OnClipboardUpdate() {
  if (IsStarted() && IsActiveNow()) guard.Check();
}

bool ClipboardManager::ReadLocalClipboard(bool explicitSync) {
  Payload primary;
  std::optional<Payload> plain;
  std::uint32_t sequence = access->SequenceNumber();
  const std::uint8_t status = access->Read(primary, plain, sequence);
  if (status == ClipboardAccess::kReadBusy || status == ClipboardAccess::kReadChanged) return false;
  if (access->SequenceNumber() != sequence) return false;
  guard.SetArmedSequence(sequence);

  if (status == ClipboardAccess::kReadOk && access->IsOwnContent()) {
    if (lastRemoteWrite) {
      // A payload that arrived while the clipboard still showed our write may replace it.
      const std::uint32_t base = lastRemoteWrite->expectedSequence;
      if (pendingWrite && pendingWrite->expectedSequence - base <= sequence - base) {
        pendingWrite->expectedSequence = sequence;
      }
      lastRemoteWrite->writtenSequence = sequence;
    }
    if (!explicitSync) {
      Emit("own clipboard update suppressed sequence=" + std::to_string(sequence),
           Network::kLogInfo);
      return true;
    }
    // A peer that asks gets what is there, even if it came from a peer.
  } else {
    lastRemoteWrite.reset();
    appliedGroup.reset();
  }

  if (pendingWrite && pendingWrite->expectedSequence != sequence) {
    LogWriteResult("skipped_newer_local", " currentSequence=" + std::to_string(sequence),
                   Network::kLogInfo);
    pendingWrite.reset();  // The newer local copy wins.
  }

  if (status == ClipboardAccess::kReadOk) {
    if (access->SequenceNumber() != sequence) return false;
    if (IsStarted() && IsActiveNow()) {
      Emit("local clipboard read result=ok" + Describe(primary) + " sequence=" +
               std::to_string(sequence) + " fallbackBytes=" + std::to_string(CompanionBytes(plain)),
           Network::kLogInfo);
      const LocalPayloadCallback send = onLocalPayload;
      if (plain) send(*plain);
      send(primary);
      return true;
    }
  }
  if (explicitSync) {
    Emit(
        "explicit clipboard sync result=unsupported_or_failed sequence=" + std::to_string(sequence),
        Network::kLogInfo);
  }
  return true;
}

void ClipboardManager::RequestExplicitSync(std::int64_t now) {
  if (!IsStarted() || !IsActiveNow() || explicitSyncPending) return;
  explicitSyncPending = true;
  explicitSyncDeadline = now + kWriteDeadlineNs;
}

void ClipboardManager::WriteRemotePayload(Payload&& primary, std::uint32_t expectedSequence,
                                          std::int64_t arrivalTime,
                                          std::optional<Payload>&& plain) {
  if (!IsStarted() || !IsActiveNow() || !IsValidPayload(primary)) return;
  if (plain && (plain->kind != Kind::kText || !IsValidPayload(*plain))) plain.reset();
  if (lastRemoteWrite) {
    const std::uint32_t base = lastRemoteWrite->expectedSequence;
    if (expectedSequence - base <= lastRemoteWrite->writtenSequence - base) {
      expectedSequence = lastRemoteWrite->writtenSequence;
    }
  }
  LogWriteResult("superseded_by_remote", "", Network::kLogInfo);
  pendingWrite = PendingRemoteWrite{std::move(primary), std::move(plain), expectedSequence,
                                    arrivalTime, false};
}

void ClipboardManager::ProcessPendingWrite(std::int64_t now) {
  if (!explicitSyncPending) {
    if (IsStarted() && IsActiveNow()) guard.Check();
  } else if (!IsStarted() || !IsActiveNow()) {
    explicitSyncPending = false;
  } else if (now <= explicitSyncDeadline) {
    if (ReadLocalClipboard(true)) explicitSyncPending = false;
  } else {
    Emit("explicit clipboard sync expired while reading clipboard", Network::kLogWarning);
    explicitSyncPending = false;
  }
  if (pendingWrite) WriteNow(now);
}

void ClipboardManager::WriteNow(std::int64_t now) {
  if (!IsActiveNow()) {
    LogWriteResult("skipped_inactive", "", Network::kLogInfo);
    pendingWrite.reset();
    return;
  }
  if (now - pendingWrite->arrivalTime > kWriteDeadlineNs) {
    LogWriteResult("expired", " reason=write_deadline_exceeded", Network::kLogWarning);
    pendingWrite.reset();
    return;
  }
  const std::uint32_t expected = pendingWrite->expectedSequence;
  std::uint32_t newSequence = expected;
  const std::uint8_t result =
      access->Write(pendingWrite->primary, pendingWrite->plain ? &*pendingWrite->plain : nullptr,
                    expected, &newSequence);
  if (result == ClipboardAccess::kWriteBusy) {
    if (!pendingWrite->busyLogged) {
      LogWriteResult("busy_waiting", " " + access->LastWriteError(), Network::kLogInfo);
      pendingWrite->busyLogged = true;
    }
    return;  // Tried again on the next tick, until the deadline.
  }

  const std::string detail = " writtenSequence=" + std::to_string(newSequence) +
                             " currentSequence=" + std::to_string(access->SequenceNumber()) + " " +
                             access->LastWriteError();
  switch (result) {
    case ClipboardAccess::kWriteOk:
      LogWriteResult("ok", detail, Network::kLogInfo);
      break;
    case ClipboardAccess::kWriteNewerLocal:
      LogWriteResult("skipped_newer_local", detail, Network::kLogInfo);
      break;
    case ClipboardAccess::kWriteUnsupported:
      LogWriteResult("unsupported", detail, Network::kLogWarning);
      break;
    default:
      LogWriteResult(
          "failed", detail,
          result == ClipboardAccess::kWriteFailed ? Network::kLogError : Network::kLogInfo);
      break;
  }
  PendingRemoteWrite written = std::move(*pendingWrite);
  pendingWrite.reset();
  // Any result but kWriteUnsupported means the image decoded; one that does not decode is
  // neither written nor passed on. Only its bytes move on: the rest is read below.
  const Payload& primary = written.primary;
  if (result != ClipboardAccess::kWriteUnsupported && primary.sourceSession != 0 &&
      (primary.kind == Kind::kDib || primary.kind == Kind::kPng) && onRemoteImageDecoded) {
    const RemoteImageDecodedCallback decoded = onRemoteImageDecoded;
    decoded(Payload{primary.kind, std::move(written.primary.data), primary.sourceSession,
                    primary.sequence});
  }
  if (result != ClipboardAccess::kWriteOk && newSequence == expected) return;

  // The change this write made (even a failed one that emptied the clipboard) is not read back
  // and sent to the peers.
  Emit("remote clipboard write recorded sequence=" + std::to_string(newSequence) +
           " current=" + std::to_string(access->SequenceNumber()),
       Network::kLogInfo);
  guard.SetArmedSequence(newSequence);
  lastRemoteWrite = RemoteWrite{expected, newSequence};
  if (result == ClipboardAccess::kWriteOk) ReportApplied(written.primary, written.arrivalTime);
}

// A plain text and the RTF or HTML of the same copy arrive as two items with consecutive
// sequence numbers; they make one report.
void ClipboardManager::ReportApplied(const Payload& primary, std::int64_t arrivalTime) {
  const auto kind = static_cast<std::uint32_t>(primary.kind);
  const std::uint32_t bit = 1u << kind;
  const bool joins = (primary.kind == Kind::kRtf || primary.kind == Kind::kHtml) && appliedGroup &&
                     appliedGroup->sourceSession == primary.sourceSession &&
                     primary.sequence == static_cast<std::uint32_t>(appliedGroup->sequence + 1) &&
                     (appliedGroup->kinds & kGroupOpeningKinds) != 0 &&
                     (appliedGroup->kinds & bit) == 0 && arrivalTime >= appliedGroup->time &&
                     arrivalTime - appliedGroup->time <= kWriteDeadlineNs;
  if (joins) {
    appliedGroup->sequence = primary.sequence;
    appliedGroup->kinds |= bit;
    return;
  }
  appliedGroup = AppliedGroup{primary.sourceSession, primary.sequence, bit, arrivalTime};
  if (onRemoteApplied) {
    const RemoteAppliedCallback report = onRemoteApplied;
    report(primary.kind);
  }
}

void ClipboardManager::LogWriteResult(const char* result, const std::string& detail,
                                      Network::LogLevel level) {
  if (!pendingWrite) return;
  Emit(std::string("remote clipboard write result=") + result + Describe(pendingWrite->primary) +
           " expectedSequence=" + std::to_string(pendingWrite->expectedSequence) +
           " fallbackBytes=" + std::to_string(CompanionBytes(pendingWrite->plain)) + detail,
       level);
}

void ClipboardManager::Emit(const std::string& message, Network::LogLevel level) {
  if (!logSink) {
    Network::Log(kLogTag, message, level);
    return;
  }
  try {
    logSink(message, level);
  } catch (...) {
    // A failing sink must not stop the clipboard; the line is lost.
  }
}

}  // namespace Quillbay::Components
