#include "components/clipboard/clipboard_payload_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quillbay::Components {
namespace {

using Kind = ClipboardPacket::Kind;
using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

ClipboardPacket::Payload PayloadOf(Kind kind, Bytes data) {
  ClipboardPacket::Payload payload;
  payload.kind = kind;
  payload.data = std::move(data);
  return payload;
}

// An RTF item of exactly `size` bytes: the opening group, then padding.
Bytes RtfOfSize(std::size_t size) {
  Bytes data(size, 'x');
  const std::string opening = "{\\rtf1";
  std::copy(opening.begin(), opening.end(), data.begin());
  return data;
}

TEST(ClipboardPayloadRulesTest, SmallItemsOfEveryKind) {
  struct Case {
    Kind kind;
    std::string data;
    bool valid;
    const char* why;
  };
  const Case cases[] = {
      {Kind::kText, "", true, "empty text is a valid item"},
      {Kind::kText, "caf\xC3\xA9 \xF0\x9F\x98\x80", true, "multi-byte UTF-8"},
      {Kind::kText, std::string("a\0b", 3), false, "NUL inside text"},
      {Kind::kText, std::string("\0", 1), false, "NUL alone"},
      {Kind::kText, "\x80", false, "lone continuation byte"},
      {Kind::kText, "\xC0\xAF", false, "overlong encoding"},
      {Kind::kText, "\xED\xA0\x80", false, "encoded surrogate"},
      {Kind::kText, "\xF4\x90\x80\x80", false, "above U+10FFFF"},
      {Kind::kText, "ab\xE2\x82", false, "truncated at the end"},
      {Kind::kHtml, "<b>x</b>", true, "HTML"},
      {Kind::kHtml, "", false, "empty HTML"},
      {Kind::kHtml, std::string("<b>\0", 4), false, "NUL inside HTML"},
      {Kind::kHtml, "\xED\xBF\xBF", false, "surrogate inside HTML"},
      {Kind::kRtf, "\r\n\t {\\rtf1", true, "leading CR, LF, tab and space are skipped"},
      {Kind::kRtf, "{\\rtf", true, "the opening group alone"},
      {Kind::kRtf, "{\\RTF1", false, "capital letters"},
      {Kind::kRtf, "\x0C{\\rtf1", false, "form feed is not skipped"},
      {Kind::kRtf, " {\\rt", false, "opening group cut short"},
      {Kind::kRtf, "", false, "empty RTF"},
      {Kind::kRtf, std::string("{\\rtf1\0", 7), false, "NUL inside RTF"},
      {Kind::kRtf, "{\\rtf1 caf\xE9}", true, "RTF is 8-bit, not UTF-8"},
      {Kind::kNone, "a", false, "kind 0 appears only in the state handshake"},
      {static_cast<Kind>(6), "a", false, "kind 6"},
      {static_cast<Kind>(255), "a", false, "kind 255"},
      {Kind::kDib, "", false, "empty DIB"},
      {Kind::kPng, "", false, "empty PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(IsValidPayload(PayloadOf(c.kind, BytesOf(c.data))), c.valid);
  }
}

TEST(ClipboardPayloadRulesTest, SizeLimitsOfEachKind) {
  struct Case {
    Kind kind;
    std::size_t size;
    bool valid;
    const char* why;
  };
  const Case cases[] = {
      {Kind::kText, kMaxClipboardTextBytes - 1, true, "text one under its limit"},
      {Kind::kText, kMaxClipboardTextBytes, true, "text at its limit"},
      {Kind::kText, kMaxClipboardTextBytes + 1, false, "text one over its limit"},
      {Kind::kHtml, kMaxClipboardMarkupBytes, true, "HTML at its limit"},
      {Kind::kHtml, kMaxClipboardMarkupBytes + 1, false, "HTML one over its limit"},
      {Kind::kRtf, kMaxClipboardMarkupBytes, true, "RTF at its limit"},
      {Kind::kRtf, kMaxClipboardMarkupBytes + 1, false, "RTF one over its limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Bytes data = c.kind == Kind::kRtf ? RtfOfSize(c.size) : Bytes(c.size, 'a');
    EXPECT_EQ(IsValidPayload(PayloadOf(c.kind, std::move(data))), c.valid);
  }
}

TEST(ClipboardPayloadRulesTest, GeneralLimitAppliesToImages) {
  // A 32-bit DIB whose pixels fill the item: valid up to the general limit, which then refuses
  // the same image with one more trailing byte even though the DIB rule alone accepts it.
  Bytes dib(kMaxClipboardDataBytes, 0);
  const std::uint8_t header[16] = {40, 0, 0, 0, 0, 0x20, 0, 0, 0xFF, 0x0F, 0, 0, 1, 0, 32, 0};
  std::copy(std::begin(header), std::end(header), dib.begin());  // 8192 x 4095, 32 bits.
  EXPECT_TRUE(IsValidPayload(PayloadOf(Kind::kDib, dib)));
  dib.push_back(0);
  EXPECT_TRUE(IsValidDib(dib));
  EXPECT_FALSE(IsValidPayload(PayloadOf(Kind::kDib, std::move(dib))));
}

TEST(ClipboardPayloadRulesTest, Utf8TextRuleAlone) {
  EXPECT_TRUE(IsValidUtf8Text({}));
  EXPECT_TRUE(IsValidUtf8Text(BytesOf("\xE6\xAA\x94")));
  EXPECT_FALSE(IsValidUtf8Text(BytesOf(std::string("x\0", 2))));
  EXPECT_FALSE(IsValidUtf8Text(BytesOf("\xFF")));
}

}  // namespace
}  // namespace Quillbay::Components
