#pragma once
// Offer and transfer ids (16 bytes) and file-channel tokens (32 bytes): random, never all
// zero, because the codec reads an all-zero id or token as "none" and refuses it where one
// is required.

#include <array>
#include <cstdint>
#include <string>

namespace Quillbay::Components::Files {

using FileTransferId = std::array<std::uint8_t, 16>;
using FileTransferToken = std::array<std::uint8_t, 32>;

// From the system's secure generator.
FileTransferId NewTransferId();
FileTransferToken NewTransferToken();

bool IsZeroId(const FileTransferId& id);
bool IsNonZeroToken(const FileTransferToken& token);

// 32 lowercase hexadecimal characters, two per byte in array order, high nibble first.
std::string FileTransferIdToHex(const FileTransferId& id);

}  // namespace Quillbay::Components::Files
