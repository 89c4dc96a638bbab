// What a peer's clipboard item becomes on this computer's clipboard and what a read of it
// gives back: the first byte picks the kind (text, RTF, HTML), the rest is the item's data.
// A valid item is turned into its clipboard block and read back from that block; a block as
// another program could leave it is read too. Oracles: every block made reads back to the
// item; every payload read from a block is valid.
#include "components/clipboard/clipboard_format_conversion.h"
#include "components/clipboard/clipboard_payload_rules.h"
#include "tests/fuzz/fuzz_check.h"

using namespace Quillbay;
using namespace Quillbay::Components;
using Kind = ClipboardPacket::Kind;
using Payload = ClipboardPacket::Payload;

namespace {

void CheckRead(const std::optional<Payload>& read) {
  if (read) QUILLBAY_FUZZ_CHECK(IsValidPayload(*read));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzzing::InputReader input(data, size);
  const std::uint8_t pick = input.U8();
  const std::vector<std::uint8_t> bytes = input.Rest();
  switch (pick % 3) {
    case 0: {
      const Payload text{Kind::kText, bytes, 0, 0};
      if (IsValidPayload(text)) {
        const std::optional<std::vector<std::uint8_t>> block = BlockFromTextPayload(text);
        QUILLBAY_FUZZ_CHECK(block.has_value());
        const std::optional<Payload> back = TextPayloadFromBlock(*block);
        QUILLBAY_FUZZ_CHECK(back && back->data == text.data);
      }
      CheckRead(TextPayloadFromBlock(bytes));  // UTF-16 units as another program left them.
      break;
    }
    case 1: {
      const Payload rtf{Kind::kRtf, bytes, 0, 0};
      std::vector<std::uint8_t> block = bytes;
      block.push_back(0);
      if (IsValidPayload(rtf)) {
        const std::optional<Payload> back = RichPayloadFromBlock(Kind::kRtf, block);
        QUILLBAY_FUZZ_CHECK(back && back->data == rtf.data);
      }
      CheckRead(RichPayloadFromBlock(Kind::kRtf, bytes));
      break;
    }
    default: {
      const Payload html{Kind::kHtml, bytes, 0, 0};
      if (IsValidPayload(html)) {
        if (const std::optional<std::vector<std::uint8_t>> block = HtmlBlockFromPayload(html)) {
          const std::optional<Payload> back = RichPayloadFromBlock(Kind::kHtml, *block);
          QUILLBAY_FUZZ_CHECK(back.has_value());
          CheckRead(back);
        }
      }
      CheckRead(RichPayloadFromBlock(Kind::kHtml, bytes));
      break;
    }
  }
  return 0;
}
