// FileTransferSession::Receive: the destination pinned, the manifest checked, every file
// received into a staging file of a hidden staging folder and verified, then the commit.
#include <unordered_set>

#include "components/files/channel/file_transfer_channel.h"
#include "components/files/commit/commit_decisions.h"
#include "components/files/commit/commit_entries.h"
#include "components/files/commit/file_system_destination.h"
#include "components/files/handles/file_access.h"
#include "components/files/handles/open_handle_capacity.h"
#include "components/files/hashing/sha256.h"
#include "components/files/hashing/stream_hasher.h"
#include "components/files/links/symbolic_link.h"
#include "components/files/protocol/file_transfer_id.h"
#include "components/files/protocol/file_transfer_log.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/receiving/data_checks.h"
#include "components/files/receiving/manifest_check.h"
#include "components/files/receiving/packet_reader.h"
#include "components/files/receiving/staging_flusher.h"
#include "components/files/receiving/staging_lock.h"
#include "components/files/receiving/stale_staging.h"
#include "components/files/system/file_information.h"
#include "components/files/system/file_io.h"
#include "components/files/system/flush_batch.h"
#include "components/files/system/free_space.h"
#include "components/files/system/held_folder.h"
#include "components/files/system/name_key.h"
#include "components/files/system/path_text.h"
#include "components/files/system/protected_open.h"
#include "components/files/system/safe_directory.h"
#include "components/files/transfer/file_transfer_session_impl.h"

namespace Quillbay::Components::Files {
namespace {

using Clock = std::chrono::steady_clock;
using Entry = FileTransferSession::Entry;
using Stage = FileTransferSession::Stage;

// The name the staging folder starts with; a random id follows.
constexpr wchar_t kStagingPrefix[] = L".Quillbay-";
// Names tried for the staging folder when another receive's cleanup takes a new one.
constexpr int kStagingAttempts = 3;
// Packets read ahead of the writer, and chunks waiting for the hasher: enough to keep the
// stages busy, few enough that memory stays flat (each at most one chunk).
constexpr std::size_t kReceivePipelinePackets = 4;
// Frames in memory at once: those read ahead and those waiting for the hasher, and one each
// for the reader, the writer and the hasher at work.
constexpr std::size_t kReceiveFrames = 2 * kReceivePipelinePackets + 3;
// A file up to this size whose data comes in one chunk is hashed on the job thread.
constexpr std::uint64_t kHashHereBytes = 64 * 1024;

Result<Sha256Digest> HashWhole(std::span<const std::uint8_t> bytes) {
  Result<Sha256> hash = Sha256::Open();
  if (hash.error) return std::move(*hash.error);
  Result<void> hashed = hash.value->Update(bytes);
  if (hashed.error) return std::move(*hashed.error);
  return hash.value->Finish();
}

class ReceiveRun {
 public:
  ReceiveRun(FileTransferSession::Impl& state, FileTransferChannel& channel,
             const FileTransferPacket& ready, std::uint32_t chunkSize,
             const std::atomic<bool>& cancel,
             const std::function<void(std::uint64_t, std::uint64_t)>& progress)
      : state(state),
        channel(channel),
        ready(ready),
        chunkSize(chunkSize),
        cancel(cancel),
        progress(progress) {}

  Result<void> PrepareDestination(const std::filesystem::path& destination,
                                  const std::vector<std::string>& offeredNames) {
    state.stage = Stage::kDestinationPrepare;
    state.destination = PathToWide(destination);
    Result<HandleList> parents = OpenSafeDirectory(destination);
    if (parents.error) return std::move(*parents.error);
    state.parentHandles = std::move(*parents.value);
    // The folder just opened, as the paths of the entries are joined to it.
    std::error_code failure;
    std::filesystem::path absolute = std::filesystem::absolute(destination, failure);
    if (failure) return Error(ErrorCode::kInvalidName, "absolute directory required");
    absolute = absolute.lexically_normal();
    while (!absolute.has_filename() && absolute.has_relative_path()) {
      absolute = absolute.parent_path();
    }
    root = PathToWide(absolute);

    Result<void> offered = manifest.AddOfferedNames(offeredNames);
    if (offered.error) return offered;
    if (ready.count > kMaxEntries) {
      return Error(ErrorCode::kLimitExceeded, "destination entry quota exceeded");
    }
    return {};
  }

  Result<void> ReceiveManifest() {
    for (std::uint32_t n = 1; n <= ready.count; ++n) {
      state.stage = Stage::kReceiveManifest;
      state.entry = n;
      Result<FileTransferPacket> packet = Read();
      if (packet.error) return std::move(*packet.error);
      state.relativePath = packet.value->text;
      Result<void> checked = CheckDataPacket(*packet.value, ready, FileTransferType::kMetadata);
      if (checked.error) return checked;
      checked = manifest.AddEntry(*packet.value, n);
      if (checked.error) return checked;
      Entry entry;
      entry.packet = std::move(*packet.value);
      state.entries.push_back(std::move(entry));
    }
    state.totalBytes = manifest.TotalBytes();
    for (Entry& entry : state.entries) {
      entry.linkToDirectory = entry.packet.kind == EntryKind::kLink && entry.packet.targetKind == 2;
    }
    Result<void> finished = manifest.Finish(ready.size);
    if (finished.error) return finished;
    Result<std::uint64_t> free = QueryFreeSpace(
        root, state.parentHandles[state.parentHandles.Size() - 1], "destination space");
    if (free.error) return std::move(*free.error);
    return CheckDestinationSpace(state.totalBytes, *free.value);
  }

  // Without a conflict callback a taken name would fail the commit half-way: it fails here,
  // before anything is staged.
  // Nothing can stand inside a folder that is not there: the items of a folder found missing
  // are not looked up one by one (parents come before their children in the manifest).
  Result<void> CheckDestinationNames() {
    std::unordered_set<std::string> missingFolders;
    for (const Entry& entry : state.entries) {
      SetEntry(Stage::kDestinationCheck, entry);
      const std::string& parent = SplitRelativePath(entry.packet.text).parent;
      if (parent.empty() || !missingFolders.contains(parent)) {
        Result<std::uint32_t> existing = QueryPathAttributes(EntryPath(entry), "destination check");
        if (!existing.error) {
          return Error(ErrorCode::kAlreadyExists, "destination name already exists");
        }
        if (existing.error->code != ErrorCode::kNotFound) return std::move(*existing.error);
      }
      if (entry.packet.kind == EntryKind::kDirectory) missingFolders.insert(entry.packet.text);
    }
    return {};
  }

  Result<void> CreateStaging() {
    state.stage = Stage::kCreateStaging;
    state.entry = 0;
    RemoveDeadReceivesLeftovers();
    for (int attempt = 1;; ++attempt) {
      state.staging =
          JoinPath(root, kStagingPrefix + Utf8ToUtf16(FileTransferIdToHex(NewTransferId())));
      Result<void> created = CreateNewDirectory(state.staging, "create staging directory");
      if (created.error) return created;
      // Held with delete rights until the session ends, which removes it: nobody else can
      // rename or remove it meanwhile, and another receive's cleanup knows it for a live one.
      Result<UniqueHandle> folder = OpenProtectedFile(
          state.staging, FileAccess::kRead | FileAccess::kDelete | FileAccess::kReadAttributes,
          true);
      Result<void> held =
          folder.error ? Result<void>(std::move(*folder.error)) : LockStagingFolder(*folder.value);
      if (!held.error) {
        state.stagingDirectory = std::move(*folder.value);
        break;
      }
      // Another receive's cleanup took the new folder for a dead one's before it was held.
      const bool takenMeanwhile =
          held.error->code == ErrorCode::kNotFound || held.error->code == ErrorCode::kAccessDenied;
      if (!takenMeanwhile || attempt == kStagingAttempts) return held;
    }
    SetHiddenAttribute(state.staging);  // Cosmetic: the folder works as well when visible.
    stagingFolder.emplace(state.stagingDirectory, state.staging);
    return {};
  }

  // Every file's data and end, then FDON, then the wait until every staging file is durable.
  // The packets are read and decoded on the reader's thread, each chunk is hashed on the
  // hasher's while this thread writes it, and the flusher makes the files durable as they
  // grow and in batches once complete.
  Result<void> ReceiveData() {
    PacketReader reader(channel, kReceivePipelinePackets, kReceiveFrames,
                        state.chunkBufferMadeForTesting);
    StreamHasher hasher(kReceivePipelinePackets);
    StagingFlusher flusher(FlushOperations());
    for (Entry& entry : state.entries) {
      if (entry.packet.kind != EntryKind::kFile) continue;
      Result<void> received = ReceiveFile(entry, reader, hasher, flusher);
      if (received.error) return received;
    }
    Result<PacketReader::Packet> done = reader.Next(cancel);
    if (done.error) return std::move(*done.error);
    const FileTransferPacket& totals = (*done.value)->packet;
    Result<void> checked = CheckDataPacket(totals, ready, FileTransferType::kDone);
    if (checked.error) return checked;
    checked = CheckDone(totals, state.entries.size(), state.totalBytes);
    if (checked.error) return checked;
    Result<void> durable = flusher.Finish();
    if (durable.error) return durable;
    // A cancel that came while the last batch was flushed still ends the receive here, before
    // anything is committed.
    return CheckCancelled(cancel);
  }

  Result<void> ReceiveFile(Entry& entry, PacketReader& reader, StreamHasher& hasher,
                           StagingFlusher& flusher) {
    SetEntry(Stage::kReceiveData, entry);
    const std::wstring name = StagingName(entry);
    state.source = Utf16ToUtf8(JoinPath(state.staging, name));
    Result<UniqueHandle> file = stagingFolder->CreateNewFile(name, "create staging file");
    if (file.error) return std::move(*file.error);
    entry.handle = std::move(*file.value);
    entry.staged = 1;

    const std::uint64_t size = entry.packet.size;
    // The digest of a small file whose data comes whole (or of an empty one), hashed here: a
    // trip to the hasher's thread and back costs more than hashing a few KiB.
    std::optional<Result<Sha256Digest>> digest;
    if (size == 0) digest = HashWhole({});
    for (std::uint64_t received = 0; received < size;) {
      Result<PacketReader::Packet> data = reader.Next(cancel);
      if (data.error) return std::move(*data.error);
      const FileTransferPacket& chunk = (*data.value)->packet;
      const std::span<const std::uint8_t> bytes = (*data.value)->data;
      Result<void> checked = CheckDataPacket(chunk, ready, FileTransferType::kData);
      if (checked.error) return checked;
      checked = CheckDataChunk(chunk, bytes, entry.packet.entry, received, size, chunkSize);
      if (checked.error) return checked;
      // Exactly the bytes written are hashed, from the same buffer: no second read of the
      // staging file.
      if (received == 0 && bytes.size() == size && size <= kHashHereBytes) {
        digest = HashWhole(bytes);
      } else if (!hasher.Add(*data.value, bytes)) {
        return CheckCancelled(cancel);
      }
      Result<void> written = WriteFileAll(entry.handle, bytes, "write staging");
      if (written.error) return written;
      flusher.Wrote(entry.handle, bytes.size());
      received += bytes.size();
      state.processedBytes += bytes.size();
      if (progress) progress(state.processedBytes, state.totalBytes);
    }
    if (!digest) hasher.EndFile();

    Result<PacketReader::Packet> end = reader.Next(cancel);
    if (end.error) return std::move(*end.error);
    state.stage = Stage::kVerifyFile;
    const FileTransferPacket& fileEnd = (*end.value)->packet;
    Result<void> checked = CheckDataPacket(fileEnd, ready, FileTransferType::kEnd);
    if (checked.error) return checked;
    if (!digest) digest = hasher.TakeDigest();
    if (!digest) return Error(ErrorCode::kCancelled, "transfer cancelled");
    if (digest->error) return std::move(*digest->error);
    checked = CheckFileEnd(fileEnd, entry.packet.entry, size, *digest->value);
    if (checked.error) return checked;
    // A flush that failed meanwhile fails the file it belongs to, or the one after it.
    Result<void> flushed = flusher.Failure();
    if (flushed.error) return flushed;
    flusher.Completed(entry.handle, size);
    return {};
  }

  Result<void> CreateLink(Entry& entry) {
    SetEntry(Stage::kCreateSymlink, entry);
    Result<UniqueHandle> link = CreateVerifiedSymbolicLink(
        StagingPath(entry), Utf8ToUtf16(entry.packet.linkTarget), entry.linkToDirectory != 0);
    if (link.error) {
      // A user without the right to make links still gets the rest of the transfer.
      if (link.error->code != ErrorCode::kAccessDenied) return std::move(*link.error);
      entry.linkSkipped = 1;
      entry.linkSkipReason = link.error->message;
      return {};
    }
    entry.handle = std::move(*link.value);
    entry.staged = 1;
    return {};
  }

  const std::wstring& Root() const { return root; }

  const ManifestCheck& Manifest() const { return manifest; }

 private:
  // Staging folders and backups of receives into this destination that died. Nothing of this
  // receive exists yet, and the staging folders of live ones are held.
  void RemoveDeadReceivesLeftovers() {
    const StaleStagingCleanup cleanup = RemoveStaleStaging(root);
    if (cleanup.foldersRemoved + cleanup.foldersLeft + cleanup.backupsRemoved +
            cleanup.originalsRestored ==
        0) {
      return;
    }
    LogFileTransfer("file receive stale staging removed=" + std::to_string(cleanup.foldersRemoved) +
                        " kept=" + std::to_string(cleanup.foldersLeft) +
                        " backupsRemoved=" + std::to_string(cleanup.backupsRemoved) +
                        " originalsRestored=" + std::to_string(cleanup.originalsRestored) +
                        " destination=\"" + Utf16ToUtf8(root) + "\"",
                    0);
  }

  // The flushes of the staging files: through their handles and the staging folder's file
  // system, unless a test stands in for them.
  StagingFlusher::Operations FlushOperations() const {
    const FileTransferSession::Impl::FlushForTesting& test = state.flushForTesting;
    StagingFlusher::Operations operations;
    operations.flushFile = test.flushFile ? test.flushFile : [](const UniqueHandle& file) {
      return FlushFile(file, "flush staging");
    };
    operations.flushBatch =
        test.flushBatch
            ? test.flushBatch
            : [folder = &state.stagingDirectory](std::span<const UniqueHandle* const> files) {
                return FlushFileBatch(*folder, files, "flush staging");
              };
    if (test.rangeBytes != 0) operations.rangeBytes = test.rangeBytes;
    if (test.batchFiles != 0) operations.batchFiles = test.batchFiles;
    if (test.batchBytes != 0) operations.batchBytes = test.batchBytes;
    return operations;
  }

  // No overall deadline: each read has the channel's own limit per piece.
  Result<FileTransferPacket> Read() { return channel.Receive(cancel, Clock::time_point::max()); }

  void SetEntry(std::string_view stage, const Entry& entry) {
    state.stage = stage;
    state.entry = entry.packet.entry;
    state.relativePath = entry.packet.text;
  }

  std::wstring EntryPath(const Entry& entry) const {
    std::wstring path = Utf8ToUtf16(entry.packet.text);
    for (wchar_t& c : path) {
      if (c == L'/') c = static_cast<wchar_t>(std::filesystem::path::preferred_separator);
    }
    return JoinPath(root, path);
  }

  // An entry's name in the staging folder: its number.
  static std::wstring StagingName(const Entry& entry) {
    return Utf8ToUtf16(std::to_string(entry.packet.entry));
  }

  std::wstring StagingPath(const Entry& entry) const {
    return JoinPath(state.staging, StagingName(entry));
  }

  FileTransferSession::Impl& state;
  FileTransferChannel& channel;
  const FileTransferPacket& ready;
  const std::uint32_t chunkSize;
  const std::atomic<bool>& cancel;
  const std::function<void(std::uint64_t, std::uint64_t)>& progress;
  ManifestCheck manifest;
  std::wstring root;                        // The destination, absolute and lexically normal.
  std::optional<HeldFolder> stagingFolder;  // Once created: the staging files are made in it.
};

}  // namespace

Result<void> FileTransferSession::Receive(
    FileTransferChannel& channel, const FileTransferPacket& ready,
    const std::vector<std::string>& offeredNames, const std::filesystem::path& destination,
    std::uint32_t chunkSize, const std::atomic<bool>& cancel,
    std::function<void(std::uint64_t, std::uint64_t)> progress, FileConflictCallback conflict,
    std::function<Result<void>()> beforeCommit) {
  Impl& state = *impl;
  // A session receives once: what it holds belongs to the transfer it received.
  if (state.stage != Stage::kIdle) {
    return Error(ErrorCode::kProtocolViolation, "invalid receiver state");
  }
  // Every item received is held open until the session ends.
  EnsureOpenHandleCapacity();
  ReceiveRun run(state, channel, ready, chunkSize, cancel, progress);
  Result<void> step = run.PrepareDestination(destination, offeredNames);
  if (!step.error) step = run.ReceiveManifest();
  if (!step.error && !conflict) step = run.CheckDestinationNames();
  if (!step.error) step = run.CreateStaging();
  if (!step.error) step = run.ReceiveData();
  for (Entry& entry : state.entries) {
    if (step.error) break;
    if (entry.packet.kind == EntryKind::kLink) step = run.CreateLink(entry);
  }
  if (step.error) return step;

  if (beforeCommit) {
    Result<void> held = beforeCommit();
    if (held.error) return held;
  }
  FileSystemDestination place(state, ready);
  place.HoldFolder(run.Root(), state.parentHandles[state.parentHandles.Size() - 1]);
  const CommitInput input{ready, run.Root(), run.Manifest().ManifestKeys(), cancel, conflict};
  return CommitEntries(state, input, place);
}

}  // namespace Quillbay::Components::Files
