#pragma once
// The files on this computer's clipboard as offered to the peer: the offer packet as sent and
// what the source worker needs to serve a request for it.

#include <cstdint>
#include <string>
#include <vector>

#include "components/files/protocol/file_transfer_packet.h"

namespace Quillbay::Components::Files {

struct LocalOffer {
  FileTransferPacket offer;         // The FOFR as sent.
  std::uint32_t sequence = 0;       // The clipboard sequence number of the file list.
  std::uint32_t cut = 0;            // Non-zero: the user cut the files.
  std::vector<std::wstring> paths;  // The full source paths, in clipboard order.
};

}  // namespace Quillbay::Components::Files
