#pragma once
// The state of a FileTransferSession, for the files that implement its operations (and tests
// that set up a session in a given state).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "components/files/handles/handle_list.h"
#include "components/files/handles/unique_handle.h"
#include "components/files/transfer/file_transfer_session.h"

namespace Quillbay::Components::Files {

struct FileTransferSession::Impl {
  std::vector<Entry> entries;  // The manifest; entry number n is element n - 1.
  // Folders opened by OpenSafeDirectory and held for the whole session: on the sender the
  // parents of every source, on the receiver the destination and its parents.
  HandleList parentHandles;
  std::vector<std::uint32_t> skipped;  // Entry numbers the receiver left out.
  UniqueHandle stagingDirectory;       // Receiver: the staging folder, with delete rights.
  std::uint64_t totalBytes = 0;        // Sum of the sizes of the manifest's files.
  std::string stage{Stage::kIdle};
  std::string source;        // Sender: the item scanned or sent. Receiver: the staging file.
  std::string relativePath;  // Of the current entry.
  // Receiver: the diagnostics of the current entry's last failed commit rename.
  std::string rename;
  std::wstring destination;  // Receiver: the folder given by the caller.
  std::wstring staging;      // Receiver: the staging folder's path.
  std::uint32_t entry = 0;   // Current entry, from 1; 0 before the first.
  std::uint32_t committed = 0;
  std::uint64_t processedBytes = 0;
  std::uint8_t sent = 0;       // SendFiles completed.
  std::uint8_t received = 0;   // Every entry committed.
  std::uint8_t completed = 0;  // CompleteSource produced its FRES.
  // Sender: called by the scan with an item's path once its attributes are read, before the
  // item is opened.
  std::function<void(const std::filesystem::path& item)> afterSourceAttributesForTesting;
  // Sender: called on the reader thread after each chunk is read (file index and offset).
  std::function<void(std::size_t file, std::uint64_t offset)> afterChunkReadForTesting;
  // Both ends: called on a pipeline thread whenever a chunk buffer is made (for the first few
  // chunks of a transfer; the later ones reuse them).
  std::function<void()> chunkBufferMadeForTesting;
  // Receiver: stand-ins for the staging files' flushes and their limits; an empty function or
  // a zero limit stands for the real one.
  struct FlushForTesting {
    std::function<Result<void>(const UniqueHandle&)> flushFile;
    std::function<Result<void>(std::span<const UniqueHandle* const>)> flushBatch;
    std::uint64_t rangeBytes = 0;
    std::size_t batchFiles = 0;
    std::uint64_t batchBytes = 0;
  };
  FlushForTesting flushForTesting;
};

}  // namespace Quillbay::Components::Files
