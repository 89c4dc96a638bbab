#pragma once
// A folder whose items the sender's scan opens one by one: the folder above a selected item, or
// a selected folder and every folder below it. Each item is looked at without following a link,
// opened (a link as itself) and its facts read once through the opened handle. The windows
// build goes by path, which the held handles of the folder and every level above it keep in
// place; the host build, where a descriptor pins nothing, opens each item relative to the
// folder's own descriptor, so the item is the one in the folder held, found without a walk of
// its path.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"
#include "components/files/system/file_information.h"

namespace Quillbay::Components::Files {

// One item of a selection, opened for sending.
struct SourceItem {
  UniqueHandle handle;           // Opened for reading (and deleting for a Cut); a link itself.
  std::uint8_t kind = 0;         // EntryKind.
  std::uint32_t attributes = 0;  // FileAttribute bits of the item at its name, as the kind
                                 // was decided from them (a link to a folder has the folder bit).
  FileInformation information;   // Read through `handle`.
  std::wstring linkTarget;       // Links only: the target as stored.
};

class SourceFolder {
 public:
  using ItemHook = std::function<void(const std::filesystem::path& item)>;

  // `folder` is a handle of the folder (any access) that stays open while this is used; `path`
  // is where it is. `afterAttributesForTesting`, when set, runs with an item's path once its
  // attributes are read, before it is opened.
  SourceFolder(NativeHandle folder, std::filesystem::path path,
               ItemHook afterAttributesForTesting = {})
      : folder(folder),
        path(std::move(path)),
        afterAttributesForTesting(std::move(afterAttributesForTesting)) {}

  const std::filesystem::path& Path() const { return path; }

  // The item `name` (one component) in the folder, its kind decided from its attributes: a
  // symbolic link (or a reparse point other than a cloud placeholder) is read as a link with
  // ReadSymbolicLink's checks and errors, anything else is opened as PrepareSourceForReading
  // opens it (a file, or a folder when the attributes say so; for a Cut with delete access too)
  // with its errors: a link, another kind or a device in the item's place fails with 5
  // "unsupported file or reparse point", another object than the one whose attributes were read
  // with 8 "source replaced during cloud preparation". Fails with "source attributes" when the
  // attributes cannot be read, and with the errors of QueryFileInformation.
  Result<SourceItem> OpenItem(const std::filesystem::path& name, bool forCut,
                              const std::atomic<bool>& cancel,
                              std::chrono::steady_clock::time_point deadline);

 private:
  // Host build: finds `shared` once; false with errno set when it cannot.
  bool Shared();

  const NativeHandle folder;  // Non-owning.
  const std::filesystem::path path;
  const ItemHook afterAttributesForTesting;
  // Host build: the folder as the origins of the items opened for a Cut share it, found once.
  std::shared_ptr<const UniqueHandle> shared;
};

}  // namespace Quillbay::Components::Files
