#include "components/clipboard/clipboard_payload_rules.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "network/base/utf8_decoder.h"

namespace Quillbay::Components {
namespace {

bool HasNul(const std::vector<std::uint8_t>& data) {
  return std::find(data.begin(), data.end(), std::uint8_t{0}) != data.end();
}

// Rich text is recognised by its opening group after leading white space; the clipboard
// owner's own RTF always starts so, and anything else would reach RTF readers unchecked.
bool IsValidRtf(const std::vector<std::uint8_t>& data) {
  if (data.empty() || data.size() > kMaxClipboardMarkupBytes || HasNul(data)) return false;
  std::size_t at = 0;
  while (at < data.size() &&
         (data[at] == '\t' || data[at] == '\n' || data[at] == '\r' || data[at] == ' ')) {
    ++at;
  }
  static constexpr char kOpening[] = "{\\rtf";
  constexpr std::size_t kOpeningBytes = sizeof kOpening - 1;
  return data.size() - at >= kOpeningBytes &&
         std::memcmp(data.data() + at, kOpening, kOpeningBytes) == 0;
}

}  // namespace

bool IsValidUtf8Text(const std::vector<std::uint8_t>& data) {
  if (HasNul(data)) return false;
  Utf8Decoder decoder(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  char32_t codePoint = 0;
  while (!decoder.AtEnd()) {
    if (!decoder.Next(codePoint)) return false;
  }
  return true;
}

bool IsValidPayload(const ClipboardPacket::Payload& payload) {
  const std::vector<std::uint8_t>& data = payload.data;
  if (data.size() > kMaxClipboardDataBytes) return false;
  switch (payload.kind) {
    case ClipboardPacket::Kind::kPng:
      return IsValidPng(data);
    case ClipboardPacket::Kind::kText:
      return data.size() <= kMaxClipboardTextBytes && IsValidUtf8Text(data);
    case ClipboardPacket::Kind::kRtf:
      return IsValidRtf(data);
    case ClipboardPacket::Kind::kHtml:
      return !data.empty() && data.size() <= kMaxClipboardMarkupBytes && IsValidUtf8Text(data);
    case ClipboardPacket::Kind::kDib:
      return IsValidDib(data);
    case ClipboardPacket::Kind::kNone:
      break;
  }
  return false;
}

}  // namespace Quillbay::Components
