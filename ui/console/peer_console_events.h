#pragma once
// The lines the peer console writes on standard output, one an event. Names and texts from
// peers are written as UTF-8 with every control character escaped (EscapeControlCharacters:
// carriage return, line feed and NUL as \r, \n and \0, other C0 controls as \xHH, C1 controls
// and the line and paragraph separators as \uHHHH), so that one event always stays one line
// and a peer's name never drives the terminal. Pure.
//
//   ready port=N id=ID
//   state N TEXT
//   transfers TEXT                                              (the file-transfer status line)
//   devices changed
//   pairing device=NAME code=DDD DDD identityChanged=YES|NO
//   pairing withdrawn device=NAME                               (its session closed unanswered)
//   received kind=K bytes=N sha256=HEX from=NAME               (an item arrived from a peer)
//   notify text|image|files from=NAME                           (a balloon the tray would show)
//   clipboard kind=K bytes=N sha256=HEX [plainBytes=N plainSha256=HEX] [text=TEXT]
//   device ID name=NAME available=0|1 connected=0|1 session=N   (one per device, then "end")
//   error TEXT                                                  (a command that failed)
//   heartbeat sent|received PING|PONG session=N id=N at=MS      (with --heartbeat-trace)
//   offer from=NAME files=N cut=0|1                              (a peer's offer is pasteable)
//   transfer id=HEX dir=send|receive phase=N bytes=T/N text=TEXT (a row, when it changed)
//   conflict request=ID path=PATH replaceAllowed=0|1             (a name is taken: choose)

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "components/clipboard/clipboard_packet.h"
#include "components/files/transfer/file_conflict.h"
#include "components/peers/connection_state.h"
#include "components/peers/peer_device.h"
#include "components/sessions/peer_network.h"
#include "features/file_transfer/transfer_status.h"

namespace Quillbay::UI {

std::string ReadyLine(std::uint16_t port, const std::string& deviceId);
std::string StateLine(Components::ConnectionState state, const std::wstring& text);
// The file-transfer status line, as the tray's tooltip shows it.
std::string TransfersLine(const std::wstring& text);
std::string DevicesChangedLine();
std::string PairingLine(const std::wstring& deviceName, const std::wstring& code,
                        bool identityChanged);
std::string PairingWithdrawnLine(const std::wstring& deviceName);
std::string ReceivedLine(const Components::ClipboardPacket::Payload& item,
                         const std::wstring& from);
// The balloon for a batch of received-content events ends with `kind`; `from` is the name the
// balloon shows.
std::string NotifyLine(std::uint32_t kind, const std::wstring& from);
// What a read of the clipboard found (none: nothing a copy would send, kind 0): the item, its
// plain-text companion, and for a text the text itself, last.
std::string ClipboardLine(const std::optional<Components::ClipboardPacket::Payload>& primary,
                          const std::optional<Components::ClipboardPacket::Payload>& plain);
std::string DeviceLine(const Components::PeerDevice& device);
std::string DevicesEndLine();
std::string ErrorLine(const std::string& text);
// MS: the steady clock's milliseconds when the packet was sent or arrived.
std::string HeartbeatLine(const Components::HeartbeatEvent& event);
// A peer's offer of `files` top-level names, copied or cut, is on the clipboard to be pasted.
std::string OfferLine(const std::wstring& from, std::uint32_t files, bool cut);
// One row of the transfer table: its phase, bytes moved of the total, and the text the
// transfer window shows for it (the row's detail, else its phase's text), last.
std::string TransferRowLine(const Features::TransferStatus& row);
std::string ConflictLine(const Components::Files::FileConflictRequest& request);

}  // namespace Quillbay::UI
