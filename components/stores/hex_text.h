#pragma once
// Lowercase hexadecimal text of byte strings, as the device id, identity keys and log lines
// show them: two digits a byte, high nibble first, zero-padded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quillbay::Components {

std::string ToLowerHex(const std::uint8_t* data, std::size_t size);

// The value of one hexadecimal digit (either case); none for any other character.
std::optional<std::uint8_t> HexDigitValue(char c);

// Reads `text` as consecutive two-digit pairs into `out`, which must take exactly
// text.size() / 2 bytes; false (with `out` partly written) for an odd length, a size
// mismatch or a character that is not a hexadecimal digit.
bool ParseHex(std::string_view text, std::uint8_t* out, std::size_t outSize);

}  // namespace Quillbay::Components
