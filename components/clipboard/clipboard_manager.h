#pragma once
// Sits between the local clipboard and the session layer. It notices local copies (the window's
// WM_CLIPBOARDUPDATE and the UI timer drive a ClipboardChangeGuard), reads them and hands each
// payload to `onLocalPayload`. In the other direction it keeps at most one pending payload from
// a peer and writes it on a timer tick, only while the clipboard still shows what it showed when
// the payload arrived and no more than 2 s after the arrival; the change its own write causes is
// not sent back. It also answers a peer's request for the current clipboard.
//
// Everything runs on the thread that owns the listening window; the callbacks run synchronously
// there, must not block and must not destroy the manager. Times are steady-clock nanoseconds
// given by the caller. Holds no lock of its own.
//
// Images are decoded and encoded by jobs handed to `runImageJob` (a worker thread), never on
// the window's thread: a copied image is sent once its PNG is made, if nothing newer was seen
// meanwhile; a peer's image is written on the first tick after its CF_DIBV5 is ready, when
// it is begun within 2 s of its arrival, as one converted on the spot. The owner calls
// ProcessPendingWrite when a job has finished.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/clipboard/clipboard_access.h"
#include "components/clipboard/clipboard_change_guard.h"
#include "components/clipboard/clipboard_packet.h"
#include "network/log/log.h"
#include "network/log/log_fold.h"

namespace Quillbay::Components {

class ClipboardManager {
 public:
  // Takes a UTF-8 message and a level (0 info, 1 warning, 2 error). Empty: the "Clipboard" log.
  using LogSink = std::function<void(const std::string& message, Network::LogLevel level)>;
  // By value: an image's PNG is moved in, not copied on this thread.
  using LocalPayloadCallback = std::function<void(ClipboardPacket::Payload)>;
  using RemoteAppliedCallback = std::function<void(ClipboardPacket::Kind)>;
  // A peer's image (kind DIB or PNG, with its session and sequence) that decoded here.
  using RemoteImageDecodedCallback = std::function<void(ClipboardPacket::Payload&& image)>;

  // Runs an image job away from this thread (and lets the owner know when it ended). Empty:
  // the job runs at once, on the caller's thread.
  using ImageJobRunner = std::function<void(std::function<void()> job)>;

  static constexpr std::int64_t kWriteDeadlineNs = 2'000'000'000;

  ClipboardManager(std::unique_ptr<ClipboardAccess> access, LogSink logSink = {},
                   ImageJobRunner runImageJob = {});
  ~ClipboardManager();
  ClipboardManager(const ClipboardManager&) = delete;
  ClipboardManager& operator=(const ClipboardManager&) = delete;

  // Listens on `window`, treating `sequence` as already seen. `isActive` tells whether sharing
  // is active now; `onRemoteApplied` hears the kind of each written remote item that counts as
  // new; `onRemoteImageDecoded` gets each peer's image whose write got past decoding (written,
  // or not written for another reason than the image itself). False (nothing kept) when the
  // clipboard cannot be watched on that window.
  bool Start(void* window, unsigned long sequence, LocalPayloadCallback onLocalPayload,
             std::function<bool()> isActive, RemoteAppliedCallback onRemoteApplied,
             RemoteImageDecodedCallback onRemoteImageDecoded = {});
  void Stop();

  void OnClipboardUpdate();                    // WM_CLIPBOARDUPDATE.
  void ProcessPendingWrite(std::int64_t now);  // Every UI timer tick.
  // Whether ProcessPendingWrite has anything to do: a write, an explicit sync or a copied
  // image waiting, or a change that a read has not taken in yet (the clipboard was busy).
  bool HasWork() const;
  void RequestExplicitSync(std::int64_t now);  // A peer asked for the current clipboard.
  // A payload from a peer, with the local clipboard sequence number when its packet arrived.
  void WriteRemotePayload(ClipboardPacket::Payload&& primary, std::uint32_t expectedSequence,
                          std::int64_t arrivalTime,
                          std::optional<ClipboardPacket::Payload>&& plain);

 private:
  struct RemoteWrite {
    std::uint32_t expectedSequence;
    std::uint32_t writtenSequence;  // Moved forward while reads find this write still there.
  };
  struct AppliedGroup {
    std::uint64_t sourceSession;
    std::uint32_t sequence;
    std::uint32_t kinds;  // Bit 1 << kind for each kind written for this item.
    std::int64_t time;
  };
  struct ImagePreparation;  // A peer's image made ready for the clipboard by a job.
  struct ImageConversion;   // A copied image turned into PNG by a job.
  struct PendingRemoteWrite {
    std::shared_ptr<ClipboardPacket::Payload> primary;  // Shared with its preparation job.
    std::optional<ClipboardPacket::Payload> plain;
    std::uint32_t expectedSequence;
    std::int64_t arrivalTime;
    bool busyLogged;
    std::shared_ptr<ImagePreparation> preparation;  // Images only.
    // The write was begun in time and waits for its preparation: as a write that converts
    // on the spot, it is not judged late for the time the conversion takes.
    bool begun;
  };
  struct PendingLocalImage {
    std::shared_ptr<ImageConversion> conversion;
    std::uint32_t sequence;  // Of the read that copied it.
    bool explicitSync;
  };

  bool ReadLocalClipboard(bool explicitSync);
  void ConvertLocalImage(std::vector<ClipboardImageBlock>&& blocks, std::uint32_t sequence,
                         bool explicitSync);
  void FinishLocalImage();
  void SendLocal(ClipboardPacket::Payload&& primary,
                 std::optional<ClipboardPacket::Payload>&& plain, std::uint32_t sequence);
  void PrepareRemoteImage();
  void DropPendingWrite();
  void DropLocalImage();
  void RunImageJob(std::function<void()> job);
  bool IsStarted() const { return static_cast<bool>(onLocalPayload); }
  bool IsActiveNow() const { return isActive && isActive(); }
  void WriteNow(std::int64_t now);
  void ReportApplied(const ClipboardPacket::Payload& primary, std::int64_t arrivalTime);
  // "remote clipboard write result=..." about the pending write; nothing without one.
  void LogWriteResult(const char* result, const std::string& detail, Network::LogLevel level);
  void Emit(const std::string& message, Network::LogLevel level);
  // A line written for every item, `form` without its per-item fields: the default sink folds
  // it into a count a minute (a sink of the caller's gets every line).
  void EmitItem(const std::string& form, const std::string& message, Network::LogLevel level);

  // Shared only with preparation jobs, which may end after the manager (stopped by then).
  std::shared_ptr<ClipboardAccess> access;
  ClipboardChangeGuard guard;  // Over *access, which outlives it.
  LogSink logSink;
  Network::LogFold itemLog{"Clipboard"};
  ImageJobRunner runImageJob;
  LocalPayloadCallback onLocalPayload;  // Set exactly while started.
  RemoteAppliedCallback onRemoteApplied;
  RemoteImageDecodedCallback onRemoteImageDecoded;
  std::function<bool()> isActive;
  std::optional<RemoteWrite> lastRemoteWrite;
  std::optional<AppliedGroup> appliedGroup;
  std::optional<PendingRemoteWrite> pendingWrite;
  std::optional<PendingLocalImage> localImage;  // A copied image being converted.
  std::int64_t explicitSyncDeadline = 0;
  bool explicitSyncPending = false;
};

}  // namespace Quillbay::Components
