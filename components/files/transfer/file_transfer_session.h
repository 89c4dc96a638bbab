#pragma once
// The engine object of one transfer on one computer. The source job makes one to scan the
// selected items, stream them over the file channel and complete the source (deleting the
// sources of a Cut); the destination job makes one to receive, verify, stage and commit them.
// It keeps the manifest with one open handle per item, the folders above the items open, and
// the stage text and counters that its Describe line shows. Destroying it removes whatever it
// staged and did not commit, and leaves committed items and sources alone.
//
// Belongs to one job thread and has no lock; other threads reach it only through the cancel
// flag passed to its operations.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/files/handles/unique_handle.h"
#include "components/files/hashing/sha256.h"
#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/protocol/file_transfer_result.h"
#include "components/files/transfer/file_conflict.h"

namespace Quillbay::Components::Files {

class FileTransferChannel;

class FileTransferSession {
 public:
  // One manifest entry: a file, a folder or a symbolic link. Moved, never copied.
  struct Entry {
    FileTransferPacket packet;  // The entry's FMET fields.
    // Sender: the source item, open from the scan until the session ends or a Cut deletes it.
    // Receiver: the staging file or link, or the committed folder.
    UniqueHandle handle;
    Sha256Digest sha256{};  // Sender: computed while sending, sent in FEND.
    // Receiver: the staging file or link was made by this session and is not in place yet;
    // the session removes it when it ends.
    std::uint8_t staged = 0;
    std::uint8_t linkToDirectory = 0;  // Receiver: a link whose target kind is 2 (folder).
    std::uint8_t linkSkipped = 0;      // Receiver: the link could not be made (access denied).
    std::string linkSkipReason;        // The error text kept with linkSkipped.
    std::uint64_t lastWriteTime = 0;   // Sender: FILETIME of the file at the scan.
  };

  // The stage texts: every step of a session sets one first, so that a failure's Describe
  // line tells where it happened.
  struct Stage {
    static constexpr std::string_view kIdle = "idle";
    // Sender.
    static constexpr std::string_view kSourceScan = "source_scan";
    static constexpr std::string_view kSendManifest = "send_manifest";
    static constexpr std::string_view kSendData = "send_data";
    static constexpr std::string_view kSendDone = "send_done";
    // Receiver.
    static constexpr std::string_view kDestinationPrepare = "destination_prepare";
    static constexpr std::string_view kReceiveManifest = "receive_manifest";
    static constexpr std::string_view kDestinationCheck = "destination_check";
    static constexpr std::string_view kCreateStaging = "create_staging";
    static constexpr std::string_view kReceiveData = "receive_data";
    static constexpr std::string_view kVerifyFile = "verify_file";
    static constexpr std::string_view kCreateSymlink = "create_symlink";
    static constexpr std::string_view kCommit = "commit";
    static constexpr std::string_view kInstall = "install";
    static constexpr std::string_view kConflictChoice = "conflict_choice";
    static constexpr std::string_view kBackupOriginal = "backup_original";
    static constexpr std::string_view kRestoreOriginal = "restore_original";
    static constexpr std::string_view kCommitted = "committed";
  };

  // The session's state (file_transfer_session_impl.h), shared by the files that implement
  // its sending and receiving.
  struct Impl;

  FileTransferSession();
  // Marks every item it staged and did not commit delete-on-close and closes it, then the
  // staging folder; then closes the folders it held open and the remaining handles.
  ~FileTransferSession();
  FileTransferSession(const FileTransferSession&) = delete;
  FileTransferSession& operator=(const FileTransferSession&) = delete;

  // --- Sender ---

  // Turns the selected items into the manifest: one entry per file, folder and symbolic link,
  // each opened once and held open until the session ends (with delete rights for a Cut), the
  // folders above every item held open too. Folders are walked, links never followed. Refuses
  // an empty selection or more than 1024 items (13), names that are unsafe or collide in NFC
  // upper case across the whole selection (5), one object reached twice (5), more than 100000
  // entries or a depth beyond 128 (13), and, for a Cut, a file with more than one hard link
  // (1). Gives up after 120 s (10) or when cancelled (12). Only on a session without entries.
  Result<void> Scan(const std::vector<std::filesystem::path>& sources, bool isCut,
                    const std::atomic<bool>& cancel);

  // Streams the scanned manifest over `channel`: every FMET, then per file its FDAT chunks of
  // `chunkSize` bytes (1 to 262144) and an FEND with its SHA-256, then FDON. Every packet
  // carries the three ids of `packet`. A file whose size or last-write time no longer matches
  // the scan fails with 8. `progress` (may be empty) follows every chunk; `onDataSent` (may be
  // empty) is called once all data is out, before FDON.
  Result<void> SendFiles(
      FileTransferChannel& channel, const FileTransferPacket& packet, std::uint32_t chunkSize,
      const std::atomic<bool>& cancel,
      const std::function<void(std::uint64_t processedBytes, std::uint64_t totalBytes)>& progress,
      const std::function<void()>& onDataSent);

  // Once the destination confirmed (FACK, or FAK2 with the `skipped` entries): checks the
  // skipped list, and for a Cut deletes through the held handles every source the destination
  // took, after checking that every file to be deleted still holds what was sent (read again
  // unless its hold kept writers out, see SourceHoldForbidsWriting). The Cut gives up only
  // after kCutStallLimit without a step done, however large it is. The FRES to send, with the
  // ids of `packet`; a failed Cut is told inside it by its code, and its reason logged. Runs at
  // most once, and only after SendFiles completed (11 otherwise).
  Result<FileTransferPacket> CompleteSource(FileTransferPacket packet, bool isCut,
                                            const std::atomic<bool>& cancel,
                                            const std::vector<std::uint32_t>& skipped);

  // --- Receiver ---

  // Receives the transfer announced by `ready` (the sender's FRDY: its ids bind every data
  // packet, its count and size announce the manifest) into the folder `destination`, which is
  // held open with every folder above it for the whole receive. The manifest must name exactly
  // the `offeredNames` at its top (each once, in NFC upper case), parents before children,
  // links inside their own item, and totals that match FRDY and fit the free space. Every file
  // goes into its own staging file in a hidden ".Quillbay-" folder of the destination, is
  // hashed as it arrives and checked against its FEND; then FDON's totals, then links are
  // made. Only then `beforeCommit` (may be empty) is called once, and the entries are moved to
  // their final names in manifest order: folders merge with existing ones, other taken names go
  // to `conflict` (may be empty: then a taken name fails, checked before anything is staged).
  // `progress` (may be empty) follows every data packet with (processed, total) bytes. FDAT
  // payloads may hold at most `chunkSize` bytes. Errors end the receive at once; after the
  // commit began they tell how many entries were committed. What was staged and not committed
  // goes with the session. Afterwards SkippedEntries() lists what was left out.
  Result<void> Receive(
      FileTransferChannel& channel, const FileTransferPacket& ready,
      const std::vector<std::string>& offeredNames, const std::filesystem::path& destination,
      std::uint32_t chunkSize, const std::atomic<bool>& cancel,
      std::function<void(std::uint64_t processedBytes, std::uint64_t totalBytes)> progress,
      FileConflictCallback conflict, std::function<Result<void>()> beforeCommit);

  // One line for the jobs' log lines: stage, current entry, paths and counters.
  std::string Describe() const;
  std::size_t EntryCount() const;
  std::uint64_t TotalBytes() const;
  // The entries the receiver left out; the destination reports them in FAK2.
  const std::vector<std::uint32_t>& SkippedEntries() const;

  Impl& StateForTesting() { return *impl; }

 private:
  std::unique_ptr<Impl> impl;
};

// `error` with "; committed entries=<committed>" appended to its message: the receiver's
// failures after the commit began tell how far it got.
Error AppendCommittedEntries(Error error, std::uint32_t committed);

}  // namespace Quillbay::Components::Files
