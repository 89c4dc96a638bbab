#pragma once
// The receiver's checks of an offer and its manifest, one FMET at a time, before anything is
// written: the manifest may only hold the offered top-level items (each exactly once, by its
// NFC upper-case key), parents before their children, names a folder can hold, links that stay
// inside their own item and never lead on through another link, and sizes whose sum is the
// total the sender announced.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/protocol/file_transfer_result.h"
#include "components/files/receiving/link_chain_check.h"

namespace Quillbay::Components::Files {

class ManifestCheck {
 public:
  // Keys every offered top-level name; two with one key fail with 5 "duplicate top-level
  // name", a name without a key with 5 "path normalization failed".
  Result<void> AddOfferedNames(const std::vector<std::string>& names);

  // Checks the FMET `packet` that must be entry `expectedEntry` and records it. Fails with
  // 11 "manifest sequence mismatch", 5 "path component exceeds 255 UTF-16 units",
  // 5 "manifest name outside offer or collision",
  // 5 "missing manifest parent", 5 "unsafe symbolic link target" or 13 "manifest overflow".
  Result<void> AddEntry(const FileTransferPacket& packet, std::uint32_t expectedEntry);

  // After the last FMET: every offered item was sent (else 11 "missing offered item"), the
  // sizes add up to `announcedTotal` (else 11 "manifest total mismatch") and no link's target
  // goes on from another link of the manifest (else 5 "symbolic link target passes through a
  // link").
  Result<void> Finish(std::uint64_t announcedTotal) const;

  std::uint64_t TotalBytes() const { return totalBytes; }
  // The key of every relative path of the manifest.
  const std::unordered_set<std::wstring>& ManifestKeys() const { return manifestKeys; }

 private:
  std::unordered_set<std::wstring> offeredKeys;
  std::unordered_set<std::wstring> manifestKeys;
  LinkChainCheck linkChains;  // Also the manifest's folders, for the parent check.
  std::uint64_t totalBytes = 0;
};

}  // namespace Quillbay::Components::Files
