#include "ui/console/peer_console_events.h"

#include "network/base/text_encoding.h"
#include "network/framing/four_cc.h"

namespace Quillbay::UI {
namespace {

std::string OneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string OneLine(const std::wstring& text) { return OneLine(WideToUtf8Replacing(text)); }

const char* Flag(bool value) { return value ? "1" : "0"; }

}  // namespace

std::string ReadyLine(std::uint16_t port, const std::string& deviceId) {
  return "ready port=" + std::to_string(port) + " id=" + OneLine(deviceId);
}

std::string StateLine(Components::ConnectionState state, const std::wstring& text) {
  return "state " + std::to_string(static_cast<std::uint32_t>(state)) + " " + OneLine(text);
}

std::string DevicesChangedLine() { return "devices changed"; }

std::string PairingLine(const std::wstring& deviceName, const std::wstring& code,
                        bool identityChanged) {
  return "pairing device=" + OneLine(deviceName) + " code=" + OneLine(code) +
         " identityChanged=" + (identityChanged ? "YES" : "NO");
}

std::string ReceivedLine(std::uint8_t kind, std::size_t bytes, const std::wstring& from) {
  return "received kind=" + std::to_string(kind) + " bytes=" + std::to_string(bytes) +
         " from=" + OneLine(from);
}

std::string DeviceLine(const Components::PeerDevice& device) {
  return "device " + OneLine(device.id) + " name=" + OneLine(device.name) +
         " available=" + Flag(device.available) + " connected=" + Flag(device.connected) +
         " session=" + std::to_string(device.session);
}

std::string DevicesEndLine() { return "end"; }

std::string ErrorLine(const std::string& text) { return "error " + OneLine(text); }

std::string HeartbeatLine(const Components::HeartbeatEvent& event) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(event.time.time_since_epoch());
  return std::string("heartbeat ") + (event.sent ? "sent " : "received ") +
         Network::FourCCText(event.type) + " session=" + std::to_string(event.session) +
         " id=" + std::to_string(event.id) + " at=" + std::to_string(ms.count());
}

}  // namespace Quillbay::UI
