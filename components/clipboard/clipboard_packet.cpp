#include "components/clipboard/clipboard_packet.h"

#include <stdexcept>

#include "components/clipboard/clipboard_payload_rules.h"
#include "network/base/byte_order.h"

namespace Quillbay::Components {
namespace {

constexpr std::size_t kClipHeaderBytes = 5;  // Sequence and kind.

}  // namespace

void ClipboardPacket::SerializePayload(std::vector<std::uint8_t>& out) const {
  if (!IsValidPayload(payload)) throw std::invalid_argument("invalid ClipboardPacket");
  WriteCheckedClipboardPayload(sequence, payload, out);
}

void WriteCheckedClipboardPayload(std::uint32_t sequence, const ClipboardPacket::Payload& payload,
                                  std::vector<std::uint8_t>& out) {
  out.clear();
  out.reserve(kClipHeaderBytes + payload.data.size());
  Network::AppendBigEndian32(out, sequence);
  out.push_back(static_cast<std::uint8_t>(payload.kind));
  out.insert(out.end(), payload.data.begin(), payload.data.end());
}

void SetClipboardPayloadSequence(std::vector<std::uint8_t>& bytes, std::uint32_t sequence) {
  if (bytes.size() >= kClipHeaderBytes) Network::WriteBigEndian32(bytes.data(), sequence);
}

bool ClipboardPacket::DeserializePayload(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < kClipHeaderBytes) return false;
  const std::size_t dataBytes = size - kClipHeaderBytes;
  if (dataBytes > kMaxClipboardDataBytes) return false;
  const auto kind = static_cast<Kind>(data[4]);
  // The per-kind limits come before the copy so that an oversized item costs no allocation.
  if (kind == Kind::kText && dataBytes > kMaxClipboardTextBytes) return false;
  if ((kind == Kind::kRtf || kind == Kind::kHtml) && dataBytes > kMaxClipboardMarkupBytes) {
    return false;
  }
  Payload decoded;
  decoded.kind = kind;
  decoded.data.assign(data + kClipHeaderBytes, data + size);
  if (!IsValidPayload(decoded)) return false;
  sequence = Network::ReadBigEndian32(data);
  payload = std::move(decoded);
  return true;
}

}  // namespace Quillbay::Components
