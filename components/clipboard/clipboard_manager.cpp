#include "components/clipboard/clipboard_manager.h"

#include <mutex>
#include <new>
#include <utility>

#include "components/clipboard/clipboard_payload_rules.h"
#include "network/framing/describe_packet.h"

namespace Quillbay::Components {
namespace {

using Kind = ClipboardPacket::Kind;
using Payload = ClipboardPacket::Payload;

constexpr const char* kLogTag = "Clipboard";
// A text, RTF or HTML write can open a group that the rich form of the same copy then joins.
constexpr std::uint32_t kGroupOpeningKinds = (1u << 1) | (1u << 3) | (1u << 4);

std::string Describe(const Payload& payload) {
  return std::string(" format=") +
         Network::ClipboardKindName(static_cast<std::uint8_t>(payload.kind)) +
         " dataBytes=" + std::to_string(payload.data.size());
}

std::size_t CompanionBytes(const std::optional<Payload>& plain) {
  return plain ? plain->data.size() : 0;
}

// What an image job and the manager share besides the job's data: a job that finds itself
// cancelled does nothing, and the manager reads the job's result only once it has finished.
class JobFlags {
 public:
  bool Cancelled() {
    std::lock_guard lock(mutex);
    return cancelled;
  }
  void Cancel() {
    std::lock_guard lock(mutex);
    cancelled = true;
  }
  bool Finished() {
    std::lock_guard lock(mutex);
    return finished;
  }
  void MarkFinished() {
    std::lock_guard lock(mutex);
    finished = true;
  }

 private:
  std::mutex mutex;
  bool cancelled = false;
  bool finished = false;
};

}  // namespace

struct ClipboardManager::ImagePreparation {
  JobFlags flags;
  std::optional<PreparedClipboardImage> image;  // Set by the job; none: the image is refused.
};

struct ClipboardManager::ImageConversion {
  JobFlags flags;
  std::vector<ClipboardImageBlock> blocks;  // The job's input, released once converted.
  std::optional<Payload> png;               // Set by the job; none: no block converted.
};

ClipboardManager::ClipboardManager(std::unique_ptr<ClipboardAccess> access, LogSink logSink,
                                   ImageJobRunner runImageJob)
    : access(std::move(access)),
      guard(this->access.get()),
      logSink(std::move(logSink)),
      runImageJob(std::move(runImageJob)) {}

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
  DropPendingWrite();
  DropLocalImage();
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
  std::vector<ClipboardImageBlock> imageBlocks;
  std::uint32_t sequence = access->SequenceNumber();
  const std::uint8_t status = access->ReadLeavingImage(primary, plain, sequence, imageBlocks);
  if (status == ClipboardAccess::kReadBusy || status == ClipboardAccess::kReadChanged) return false;
  if (access->SequenceNumber() != sequence) return false;
  guard.SetArmedSequence(sequence);
  DropLocalImage();  // Whatever this read found is newer than an image still being converted.

  const bool content = status == ClipboardAccess::kReadOk || status == ClipboardAccess::kReadImage;
  if (content && access->IsOwnContent()) {
    if (lastRemoteWrite) {
      // A payload that arrived while the clipboard still showed our write may replace it.
      const std::uint32_t base = lastRemoteWrite->expectedSequence;
      if (pendingWrite && pendingWrite->expectedSequence - base <= sequence - base) {
        pendingWrite->expectedSequence = sequence;
      }
      lastRemoteWrite->writtenSequence = sequence;
    }
    if (!explicitSync) {
      EmitItem("own clipboard update suppressed",
               "own clipboard update suppressed sequence=" + std::to_string(sequence),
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
    DropPendingWrite();  // The newer local copy wins.
  }

  if (content) {
    if (access->SequenceNumber() != sequence) return false;
    if (IsStarted() && IsActiveNow()) {
      if (status == ClipboardAccess::kReadImage) {
        ConvertLocalImage(std::move(imageBlocks), sequence, explicitSync);
      } else {
        SendLocal(std::move(primary), std::move(plain), sequence);
      }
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

void ClipboardManager::SendLocal(Payload&& primary, std::optional<Payload>&& plain,
                                 std::uint32_t sequence) {
  EmitItem("local clipboard read result=ok",
           "local clipboard read result=ok" + Describe(primary) + " sequence=" +
               std::to_string(sequence) + " fallbackBytes=" + std::to_string(CompanionBytes(plain)),
           Network::kLogInfo);
  const LocalPayloadCallback send = onLocalPayload;
  if (plain) send(std::move(*plain));
  send(std::move(primary));
}

void ClipboardManager::ConvertLocalImage(std::vector<ClipboardImageBlock>&& blocks,
                                         std::uint32_t sequence, bool explicitSync) {
  auto conversion = std::make_shared<ImageConversion>();
  conversion->blocks = std::move(blocks);
  localImage = PendingLocalImage{conversion, sequence, explicitSync};
  RunImageJob([conversion] {
    if (conversion->flags.Cancelled()) return;
    try {
      conversion->png = PngPayloadFromImageBlocks(conversion->blocks);
    } catch (const std::bad_alloc&) {
      conversion->png.reset();  // Too large for this process now: as if it did not convert.
    }
    conversion->blocks = {};
    conversion->flags.MarkFinished();
  });
  FinishLocalImage();  // At once when the job ran on this thread.
}

void ClipboardManager::FinishLocalImage() {
  if (!localImage || !localImage->conversion->flags.Finished()) return;
  PendingLocalImage done = std::move(*localImage);
  localImage.reset();
  // A newer copy, or a peer's item written meanwhile, is what the clipboard shows now; this
  // image is not sent after it.
  if (guard.ArmedSequence() != done.sequence || access->SequenceNumber() != done.sequence) return;
  if (done.conversion->png && IsStarted() && IsActiveNow()) {
    SendLocal(std::move(*done.conversion->png), std::nullopt, done.sequence);
    return;
  }
  if (done.explicitSync) {
    Emit("explicit clipboard sync result=unsupported_or_failed sequence=" +
             std::to_string(done.sequence),
         Network::kLogInfo);
  }
}

void ClipboardManager::DropLocalImage() {
  if (localImage) localImage->conversion->flags.Cancel();
  localImage.reset();
}

void ClipboardManager::RequestExplicitSync(std::int64_t now) {
  if (!IsStarted() || !IsActiveNow() || explicitSyncPending) return;
  explicitSyncPending = true;
  explicitSyncDeadline = now + kWriteDeadlineNs;
}

void ClipboardManager::WriteRemotePayload(Payload&& primary, std::uint32_t expectedSequence,
                                          std::int64_t arrivalTime,
                                          std::optional<Payload>&& plain) {
  const bool image = primary.kind == Kind::kDib || primary.kind == Kind::kPng;
  // An image is checked by its preparation job, away from this thread; one that fails the
  // check ends as "unsupported". (Items from the session layer were checked on arrival.)
  if (!IsStarted() || !IsActiveNow() || (!image && !IsValidPayload(primary))) return;
  if (plain && (plain->kind != Kind::kText || !IsValidPayload(*plain))) plain.reset();
  if (lastRemoteWrite) {
    const std::uint32_t base = lastRemoteWrite->expectedSequence;
    if (expectedSequence - base <= lastRemoteWrite->writtenSequence - base) {
      expectedSequence = lastRemoteWrite->writtenSequence;
    }
  }
  LogWriteResult("superseded_by_remote", "", Network::kLogInfo);
  DropPendingWrite();
  pendingWrite = PendingRemoteWrite{std::make_shared<Payload>(std::move(primary)),
                                    std::move(plain),
                                    expectedSequence,
                                    arrivalTime,
                                    false,
                                    nullptr,
                                    false};
  if (image) PrepareRemoteImage();
}

void ClipboardManager::PrepareRemoteImage() {
  auto preparation = std::make_shared<ImagePreparation>();
  pendingWrite->preparation = preparation;
  RunImageJob([preparation, image = std::shared_ptr<const Payload>(pendingWrite->primary),
               access = access] {
    if (preparation->flags.Cancelled()) return;
    try {
      preparation->image = access->PrepareImage(*image);
    } catch (const std::bad_alloc&) {
      preparation->image.reset();  // Refused, as an image above the bounds is.
    }
    preparation->flags.MarkFinished();
  });
}

void ClipboardManager::DropPendingWrite() {
  if (pendingWrite && pendingWrite->preparation) pendingWrite->preparation->flags.Cancel();
  pendingWrite.reset();
}

void ClipboardManager::RunImageJob(std::function<void()> job) {
  if (runImageJob) {
    runImageJob(std::move(job));
  } else {
    job();
  }
}

void ClipboardManager::ProcessPendingWrite(std::int64_t now) {
  FinishLocalImage();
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

bool ClipboardManager::HasWork() const {
  if (pendingWrite || explicitSyncPending || localImage) return true;
  return IsStarted() && guard.IsArmed() && access->SequenceNumber() != guard.ArmedSequence();
}

void ClipboardManager::WriteNow(std::int64_t now) {
  if (!IsActiveNow()) {
    LogWriteResult("skipped_inactive", "", Network::kLogInfo);
    DropPendingWrite();
    return;
  }
  if (!pendingWrite->begun && now - pendingWrite->arrivalTime > kWriteDeadlineNs) {
    LogWriteResult("expired", " reason=write_deadline_exceeded", Network::kLogWarning);
    DropPendingWrite();
    return;
  }
  const std::shared_ptr<ImagePreparation>& preparation = pendingWrite->preparation;
  pendingWrite->begun = preparation && !preparation->flags.Finished();
  if (pendingWrite->begun) return;  // Written once it is ready.
  const std::uint32_t expected = pendingWrite->expectedSequence;
  std::uint32_t newSequence = expected;
  const std::uint8_t result =
      access->Write(*pendingWrite->primary, pendingWrite->plain ? &*pendingWrite->plain : nullptr,
                    expected, &newSequence, preparation ? &preparation->image : nullptr);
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
  Payload& primary = *written.primary;
  if (result != ClipboardAccess::kWriteUnsupported && primary.sourceSession != 0 &&
      (primary.kind == Kind::kDib || primary.kind == Kind::kPng) && onRemoteImageDecoded) {
    const RemoteImageDecodedCallback decoded = onRemoteImageDecoded;
    decoded(
        Payload{primary.kind, std::move(primary.data), primary.sourceSession, primary.sequence});
  }
  if (result != ClipboardAccess::kWriteOk && newSequence == expected) return;

  // The change this write made (even a failed one that emptied the clipboard) is not read back
  // and sent to the peers.
  EmitItem("remote clipboard write recorded",
           "remote clipboard write recorded sequence=" + std::to_string(newSequence) +
               " current=" + std::to_string(access->SequenceNumber()),
           Network::kLogInfo);
  guard.SetArmedSequence(newSequence);
  lastRemoteWrite = RemoteWrite{expected, newSequence};
  if (result == ClipboardAccess::kWriteOk) ReportApplied(primary, written.arrivalTime);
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
  const std::string form = std::string("remote clipboard write result=") + result;
  EmitItem(form,
           form + Describe(*pendingWrite->primary) +
               " expectedSequence=" + std::to_string(pendingWrite->expectedSequence) +
               " fallbackBytes=" + std::to_string(CompanionBytes(pendingWrite->plain)) + detail,
           level);
}

void ClipboardManager::EmitItem(const std::string& form, const std::string& message,
                                Network::LogLevel level) {
  if (logSink) {
    Emit(message, level);
  } else {
    itemLog.Log(form, message, level);
  }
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
