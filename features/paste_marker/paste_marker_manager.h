#pragma once
// The paste marker: a small hidden file that the destination side of a session puts on the
// clipboard as a one-file list when a peer offers files. When the user pastes it in Explorer,
// a copy appears in the folder the user chose; the Shell change monitor reports it, and this
// class recognises it as a pasted copy (by name, place, attributes, link count, identity and
// last-write time, never by content) and later deletes exactly that copy.
//
// Every manager of a process writes one fixed marker file, "QuillbayClipboard.transfer" in the
// folder "QuillbayClipboard" of the temporary folder. It is written afresh for every offer, so
// that a copy made from an earlier offer (left behind by a crash or a failed deletion) is told
// apart by its last-write time, which a copy keeps from its source; and it is deleted only by
// the last manager of the process that used it. Used on the owning file-transfer manager's
// event thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "components/files/handles/handle_list.h"
#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

inline constexpr std::wstring_view kPasteMarkerName = L"QuillbayClipboard.transfer";
inline constexpr std::wstring_view kPasteMarkerFolderName = L"QuillbayClipboard";
inline constexpr std::string_view kPasteMarkerContent = "Quillbay Clipboard paste marker\n";

// A peer's offer held for pasting, and the marker put on the clipboard for it.
struct PendingRemoteOffer {
  FileTransferPacket offer;
  std::wstring markerPath;
};

class PasteMarkerManager {
 public:
  // One recognised marker copy: shared by the paste request and the destination job.
  struct Paste {
    std::wstring path;         // The copy, as the Shell reported it.
    std::wstring destination;  // Its folder: where the user pasted.
    // The destination and every folder above it, held open since recognition (the destination
    // last); closed with the paste.
    HandleList folderHandles;
    // The destination's file identity key, ":" and the copy's: names this paste.
    std::string identity;
  };

  struct Options {
    // When set, the marker's folder as it stands (never created): tests use a scratch folder.
    std::wstring folderOverride;
    // The temporary folder; the system's when empty.
    std::function<std::optional<std::wstring>()> temporaryDirectory;
  };

  explicit PasteMarkerManager(Options options = {});
  // Deletes the marker when no other manager of the process uses it, and then the folder when
  // this process created it and it is empty.
  ~PasteMarkerManager();
  PasteMarkerManager(const PasteMarkerManager&) = delete;
  PasteMarkerManager& operator=(const PasteMarkerManager&) = delete;

  // Writes the marker afresh: hidden, exactly the 32 bytes of kPasteMarkerContent, replacing
  // whatever file had its name. Copies older than this write are no longer recognised. Fails
  // with 14 "temporary directory unavailable", with the Windows errors of "create marker
  // cache", "create marker" and "write marker", or with the error of opening the folder (a
  // link in its place is refused).
  Result<void> PrepareFixedMarker();
  // Writes the marker afresh for `offer` and pairs a copy of the offer with the marker's path.
  Result<PendingRemoteOffer> StageOffer(const FileTransferPacket& offer);

  // The file name is the marker's, compared as Windows compares file names (ignoring case).
  static bool IsMarkerName(const std::filesystem::path& path);
  // The path names the fixed marker itself (lexically normalised, ignoring case).
  bool IsFixedMarker(const std::filesystem::path& path) const;

  // A paste for a pasted marker copy; an empty pointer for anything else (the fixed marker, an
  // other name, a visible file, a folder, a link, a file with more than one link, a copy older
  // than the last marker write); an error when it looks like a copy but could not be examined.
  Result<std::shared_ptr<Paste>> Recognise(const std::filesystem::path& path);
  // A copy of the marker whatever offer it was pasted for, recognised by its name, its exact
  // 32 bytes and its attributes (hidden, a file on a disk with one link, not a link): a paste of
  // an offer that is no longer held, or a copy that a process ended before deleting. An empty
  // pointer for anything else; an error when it could not be examined yet.
  Result<std::shared_ptr<Paste>> RecogniseLeftover(const std::filesystem::path& path);
  // What became of a paste's copy when it was to be deleted.
  enum class CopyCleanup {
    kDeleted,  // It was the same file in the same folder, and is gone now.
    kGone,     // Its path leads nowhere, or to another file or folder.
    kKept,     // It may still be there: it could not be examined or deleted.
  };
  // Deletes the copy only while it is still the same file in the same folder, then closes the
  // paste's folder handles. A recognised paste is written down beside the marker until its
  // copy is gone (pasted_copy_journal.h); the first manager of a process removes the copies
  // that an earlier process left written down. Unless kKept, the copy's file id may name a later
  // copy (FAT and ext4 hand ids out again), so whoever keeps pastes by identity forgets it.
  CopyCleanup DeleteCopy(Paste& paste);

  // Empty until the marker was written, and again after a failed write.
  const std::wstring& MarkerPath() const { return markerPath; }

 private:
  Result<void> PrepareFolder();
  Result<void> WriteMarker();
  // The checks that Recognise and RecogniseLeftover share: a hidden file on a disk with one
  // link, opened as `copy` with its facts.
  Result<std::shared_ptr<Paste>> Examine(const std::filesystem::path& path,
                                         std::optional<std::uint64_t>& lastWriteTime);
  // Removes the copies that the journal of `folder` names, under FixedMarkerUsers' lock.
  void SweepLeftovers();
  // DeleteCopy without the journal.
  CopyCleanup RemoveCopy(Paste& paste);

  std::wstring folder;
  std::wstring markerPath;
  const std::wstring folderOverride;
  const std::function<std::optional<std::wstring>()> temporaryDirectory;
  bool folderCreated = false;  // This manager created `folder`.
  // The marker under which this manager counts among the file's users; empty before its first
  // write.
  std::wstring joinedMarkerPath;
  // The marker's last-write time (FILETIME units) after this manager's last write: the
  // earliest a pasted copy of the current offer can carry.
  std::optional<std::uint64_t> markerWriteTime;
};

// Whether the failed open of a copy for its deletion shows the copy gone: nothing is at its
// path (ERROR_FILE_NOT_FOUND). A folder missing on the way (ERROR_PATH_NOT_FOUND) is not: the
// folder may have been moved away with the copy still in it.
bool CopyPathLeadsNowhere(const Error& failedOpen);

}  // namespace Quillbay::Components::Files
