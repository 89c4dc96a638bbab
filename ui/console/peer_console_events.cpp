/*
 * Builds the console's output lines, each function returning one string without its line end,
 * which the writer adds. Names, ids and texts pass through OneLine, contents are given as a size
 * and a hash, and enum values are written as their numbers. The state, clipboard and transfer
 * lines put their free text last, since it may hold spaces and a reader can then take the rest of
 * the line.
 */
#include "ui/console/peer_console_events.h"

#include "components/stores/hex_text.h"
#include "features/file_transfer/transfer_texts.h"
#include "network/base/control_escape.h"
#include "network/base/sha256.h"
#include "network/base/text_encoding.h"
#include "network/framing/four_cc.h"

namespace Quillbay::UI {
namespace {

std::string OneLine(const std::string& text) { return EscapeControlCharacters(text); }

// Converts first and escapes afterwards, so wide and narrow texts follow the same escaping rules.
std::string OneLine(const std::wstring& text) { return OneLine(WideToUtf8Replacing(text)); }

const char* Flag(bool value) { return value ? "1" : "0"; }

// Gives 64 lowercase hex digits, or the word "unavailable" when the hash cannot be computed, so
// the field is present either way.
std::string Sha256Hex(const std::vector<std::uint8_t>& data) {
  Sha256Digest digest{};
  if (!ComputeSha256(data.data(), data.size(), digest)) return "unavailable";
  return Components::ToLowerHex(digest.data(), digest.size());
}

}  // namespace

std::string ReadyLine(std::uint16_t port, const std::string& deviceId) {
  return "ready port=" + std::to_string(port) + " id=" + OneLine(deviceId);
}

// The number is the enum's own value, so reordering ConnectionState changes what readers of this
// line see.
std::string StateLine(Components::ConnectionState state, const std::wstring& text) {
  return "state " + std::to_string(static_cast<std::uint32_t>(state)) + " " + OneLine(text);
}

std::string TransfersLine(const std::wstring& text) { return "transfers " + OneLine(text); }

std::string DevicesChangedLine() { return "devices changed"; }

std::string PairingLine(const std::wstring& deviceName, const std::wstring& code,
                        bool identityChanged) {
  return "pairing device=" + OneLine(deviceName) + " code=" + OneLine(code) +
         " identityChanged=" + (identityChanged ? "YES" : "NO");
}

std::string PairingWithdrawnLine(const std::wstring& deviceName) {
  return "pairing withdrawn device=" + OneLine(deviceName);
}

std::string ReceivedLine(const Components::ClipboardPacket::Payload& item,
                         const std::wstring& from) {
  return "received kind=" + std::to_string(static_cast<std::uint32_t>(item.kind)) +
         " bytes=" + std::to_string(item.data.size()) + " sha256=" + Sha256Hex(item.data) +
         " from=" + OneLine(from);
}

std::string NotifyLine(std::uint32_t kind, const std::wstring& from) {
  const char* const words[] = {"text", "image", "files"};
  // The bound is checked before indexing: kind 2 gives "files", while kind 3 is written as "3".
  const std::string word = kind < 3 ? words[kind] : std::to_string(kind);
  return "notify " + word + " from=" + OneLine(from);
}

std::string ClipboardLine(const std::optional<Components::ClipboardPacket::Payload>& primary,
                          const std::optional<Components::ClipboardPacket::Payload>& plain) {
  // `data` refers either to the item's bytes or to this empty vector, without a copy, so `none`
  // must live as long as `data` is used. With no item the line still has all three fields: kind=0,
  // bytes=0 and the hash of no bytes.
  const std::vector<std::uint8_t> none;
  const std::vector<std::uint8_t>& data = primary ? primary->data : none;
  const auto kind = primary ? static_cast<std::uint32_t>(primary->kind) : 0u;
  std::string line = "clipboard kind=" + std::to_string(kind) +
                     " bytes=" + std::to_string(data.size()) + " sha256=" + Sha256Hex(data);
  // Depends on the companion being there, not on its size: an empty one still writes plainBytes=0.
  if (plain) {
    line += " plainBytes=" + std::to_string(plain->data.size()) +
            " plainSha256=" + Sha256Hex(plain->data);
  }
  // HTML, RTF and images show only size and hash. The size counts the bytes before escaping, so a
  // line feed is one byte in `bytes` but two characters in `text`.
  if (primary && primary->kind == Components::ClipboardPacket::Kind::kText) {
    line += " text=" + OneLine(std::string(data.begin(), data.end()));
  }
  return line;
}

std::string DeviceLine(const Components::PeerDevice& device) {
  return "device " + OneLine(device.id) + " name=" + OneLine(device.name) +
         " available=" + Flag(device.available) + " connected=" + Flag(device.connected) +
         " session=" + std::to_string(device.session);
}

std::string DevicesEndLine() { return "end"; }

std::string ErrorLine(const std::string& text) { return "error " + OneLine(text); }

std::string HeartbeatLine(const Components::HeartbeatEvent& event) {
  // The cast drops the fraction of a millisecond: 1999 microseconds give 1.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(event.time.time_since_epoch());
  // The explicit std::string is needed because two character pointers cannot be joined with +.
  return std::string("heartbeat ") + (event.sent ? "sent " : "received ") +
         Network::FourCCText(event.type) + " session=" + std::to_string(event.session) +
         " id=" + std::to_string(event.id) + " at=" + std::to_string(ms.count());
}

std::string OfferLine(const std::wstring& from, std::uint32_t files, bool cut) {
  return "offer from=" + OneLine(from) + " files=" + std::to_string(files) + " cut=" + Flag(cut);
}

std::string TransferRowLine(const Features::TransferStatus& row) {
  // The row's own detail wins, and the phase's general text fills in when there is none.
  const std::wstring text = row.detail.empty() ? Features::PhaseWindowText(row) : row.detail;
  return "transfer id=" + OneLine(row.transferId) + " dir=" + (row.sending ? "send" : "receive") +
         " phase=" + std::to_string(static_cast<std::uint32_t>(row.phase)) +
         " bytes=" + std::to_string(row.transferredBytes) + "/" + std::to_string(row.totalBytes) +
         " text=" + OneLine(text);
}

// The request id and path are escaped like peer names, so a control character in a file name
// cannot split the line.
std::string ConflictLine(const Components::Files::FileConflictRequest& request) {
  return "conflict request=" + OneLine(request.requestId) +
         " path=" + OneLine(WideToUtf8Replacing(request.path)) +
         " replaceAllowed=" + Flag(request.replaceAllowed);
}

}  // namespace Quillbay::UI
