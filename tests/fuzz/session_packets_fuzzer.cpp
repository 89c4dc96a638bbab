// The session's control packets from a peer: Device Hello, the pairing answer, Request State,
// State, the sync request, DISC, PING and PONG, and the clipboard packet. The first byte picks
// the decoder, the rest is the payload. Oracles: whatever one accepts builds back to the very
// payload, a Hello never carries this computer's id or an empty name.
#include "components/clipboard/clipboard_packet.h"
#include "components/sessions/session_packets.h"
#include "network/base/text_encoding.h"
#include "tests/fuzz/fuzz_check.h"

using namespace Quillbay;
using namespace Quillbay::Components;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string kLocalId = "quillbay-clipboard-00112233445566778899aabbccddeeff";
  Fuzzing::InputReader input(data, size);
  const std::uint8_t pick = input.U8();
  const std::vector<std::uint8_t> payload = input.Rest();
  switch (pick % 8) {
    case 0:
      if (const std::optional<DeviceHello> hello = ParseHello(payload, kLocalId)) {
        QUILLBAY_FUZZ_CHECK(hello->id != kLocalId && !hello->name.empty());
        QUILLBAY_FUZZ_CHECK(BuildHello(hello->id, WideToUtf8(hello->name)) == payload);
      }
      break;
    case 1:
      if (const std::optional<bool> answer = ParsePairingAnswer(payload)) {
        QUILLBAY_FUZZ_CHECK(BuildPairingAnswer(*answer) == payload);
      }
      break;
    case 2:
      if (IsValidRequestState(payload)) QUILLBAY_FUZZ_CHECK(payload.empty());
      break;
    case 3:
      if (const std::optional<SessionState> state = ParseState(payload)) {
        QUILLBAY_FUZZ_CHECK(BuildState(state->sequence, state->kind) == payload);
      }
      break;
    case 4:
      if (IsValidSyncRequest(payload)) QUILLBAY_FUZZ_CHECK(payload == std::vector<std::uint8_t>{1});
      (void)IgnoredSyncRequestText(payload.size());
      break;
    case 5:
      if (IsValidDisconnect(payload)) QUILLBAY_FUZZ_CHECK(payload == BuildDisconnect());
      break;
    case 6:
      if (const std::optional<std::uint32_t> id = ParseHeartbeatId(payload)) {
        QUILLBAY_FUZZ_CHECK(BuildHeartbeat(*id) == payload);
      }
      break;
    default: {
      ClipboardPacket packet;
      if (packet.DeserializePayload(payload.data(), payload.size())) {
        std::vector<std::uint8_t> again;
        packet.SerializePayload(again);
        QUILLBAY_FUZZ_CHECK(again == payload);
      }
      break;
    }
  }
  return 0;
}
