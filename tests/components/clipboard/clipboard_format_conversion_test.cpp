#include "components/clipboard/clipboard_format_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/components/support/byte_text.h"

namespace Quillbay::Components {
namespace {

using Testing::BytesOf;
using Testing::TextOf;
using Bytes = std::vector<std::uint8_t>;
using Kind = ClipboardPacket::Kind;
using Payload = ClipboardPacket::Payload;

// UTF-16 little-endian units as bytes.
Bytes Units(std::initializer_list<std::uint16_t> units) {
  Bytes out;
  for (const std::uint16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

TEST(HtmlBlockTest, WrapsAFragmentWithOffsetsThatReadBack) {
  const std::optional<Bytes> block = HtmlBlockFromPayload({Kind::kHtml, BytesOf("<b>x</b>"), 0, 0});
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size(), 178u);
  EXPECT_EQ(
      TextOf(*block),
      std::string("Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000177\r\n"
                  "StartFragment:0000000137\r\nEndFragment:0000000145\r\n"
                  "<html><body><!--StartFragment--><b>x</b><!--EndFragment--></body></html>") +
          std::string(1, '\0'));
  const std::optional<Payload> back = RichPayloadFromBlock(Kind::kHtml, *block);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data.size(), 72u);
  EXPECT_EQ(TextOf(back->data),
            "<html><body><!--StartFragment--><b>x</b><!--EndFragment--></body></html>");
}

TEST(HtmlBlockTest, KeepsAFullDocumentAsItsOwnFragment) {
  const std::string document = "\r\n\t <!DOCTYPE html><html><body>\xC3\xA9</body></html>";
  const std::optional<Bytes> block = HtmlBlockFromPayload({Kind::kHtml, BytesOf(document), 0, 0});
  ASSERT_TRUE(block);
  const std::string end = std::to_string(105 + document.size());
  EXPECT_EQ(TextOf(*block).substr(0, 105),
            "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000" + end +
                "\r\nStartFragment:0000000105\r\nEndFragment:0000000" + end + "\r\n");
  EXPECT_EQ(RichPayloadFromBlock(Kind::kHtml, *block)->data, BytesOf(document));
}

TEST(HtmlBlockTest, RefusesWhatIsNotAValidHtmlPayload) {
  EXPECT_FALSE(HtmlBlockFromPayload({Kind::kHtml, {}, 0, 0}));
  EXPECT_FALSE(HtmlBlockFromPayload({Kind::kHtml, BytesOf("a\xFF"), 0, 0}));
  EXPECT_FALSE(HtmlBlockFromPayload({Kind::kText, BytesOf("<b>x</b>"), 0, 0}));
}

// "$S" and "$E" in a header stand for the real offsets of the body that follows it, written
// with ten digits.
std::string FillOffsets(std::string header, std::size_t bodyBytes) {
  const auto digits = [](std::size_t value) {
    std::string text = std::to_string(value);
    return std::string(10 - text.size(), '0') + text;
  };
  std::string probe = header;
  for (std::size_t at; (at = probe.find('$')) != std::string::npos;)
    probe.replace(at, 2, "0123456789");
  const std::size_t start = probe.size();
  for (std::size_t at; (at = header.find("$S")) != std::string::npos;)
    header.replace(at, 2, digits(start));
  for (std::size_t at; (at = header.find("$E")) != std::string::npos;) {
    header.replace(at, 2, digits(start + bodyBytes));
  }
  return header;
}

TEST(RichPayloadTest, ClipsHtmlOnlyWhenItsHeaderIsSound) {
  const std::string body = "<p>hi</p>";
  struct Case {
    const char* name;
    const char* header;
    bool clipped;
  };
  const Case cases[] = {
      {"sound offsets", "Version:0.9\r\nStartHTML:$S\r\nEndHTML:$E\r\n", true},
      {"letters in any case, blanks after the colon", "vErSiOn:1 starthtml:\t $S ENDHTML: $E ",
       true},
      {"EndHTML past the end", "Version:0.9 StartHTML:$S EndHTML:9999999999 ", false},
      {"StartHTML not below EndHTML", "Version:0.9 StartHTML:$E EndHTML:$E ", false},
      {"a value without digits", "Version:0.9 StartHTML:x$S EndHTML:$E ", false},
      // 2^64 + 1 would wrap to a sound offset.
      {"a value above 64 bits", "Version:0.9 StartHTML:18446744073709551617 EndHTML:$E ", false},
      {"no EndHTML", "Version:0.9 StartHTML:$S ", false},
      {"no Version: prefix", "Versio:0.9 StartHTML:$S EndHTML:$E ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string header = FillOffsets(c.header, body.size());
    Bytes block = BytesOf(header + body);
    block.push_back(0);
    const std::optional<Payload> payload = RichPayloadFromBlock(Kind::kHtml, block);
    ASSERT_TRUE(payload);
    EXPECT_EQ(TextOf(payload->data), c.clipped ? body : header + body);
  }
}

// The format lets a block without context say StartHTML:-1 and EndHTML:-1; only its fragment
// offsets then say where the HTML is, and the header must not be taken for content.
TEST(RichPayloadTest, ABlockWithoutContextIsReadFromItsFragmentOffsets) {
  const std::string fragment = "<b>bold</b> text";
  struct Case {
    const char* name;
    std::string header;  // $F and $G: where the fragment starts and ends in the whole block.
    bool fragmentOnly;
  };
  const Case cases[] = {
      {"both -1",
       "Version:1.0\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:$F\r\nEndFragment:$G\r\n", true},
      {"StartHTML -1 alone", "Version:1.0 StartHTML:-1 EndHTML:$G StartFragment:$F EndFragment:$G ",
       true},
      {"blanks before -1",
       "Version:1.0 StartHTML:\t -1 EndHTML: -1 StartFragment:$F EndFragment:$G ", true},
      {"fragment end past the block",
       "Version:1.0 StartHTML:-1 EndHTML:-1 StartFragment:$F "
       "EndFragment:9999999999 ",
       false},
      {"fragment offsets reversed",
       "Version:1.0 StartHTML:-1 EndHTML:-1 StartFragment:$G "
       "EndFragment:$F ",
       false},
      {"no fragment offsets", "Version:1.0 StartHTML:-1 EndHTML:-1 ", false},
      {"-10 is neither -1 nor an offset",
       "Version:1.0 StartHTML:-10 EndHTML:$G StartFragment:$F EndFragment:$G ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The offsets are written with as many digits as the fragment's place needs, found by
    // filling them in until the header's length stops changing.
    std::string header = c.header;
    for (int round = 0; round < 3; ++round) {
      const std::size_t start = header.size();
      header = c.header;
      for (const auto& [mark, value] : {std::pair{"$F", start}, {"$G", start + fragment.size()}}) {
        for (std::size_t at; (at = header.find(mark)) != std::string::npos;) {
          header.replace(at, 2, std::to_string(value));
        }
      }
    }
    Bytes block = BytesOf(header + fragment);
    block.push_back(0);
    const std::optional<Payload> payload = RichPayloadFromBlock(Kind::kHtml, block);
    ASSERT_TRUE(payload);
    EXPECT_EQ(TextOf(payload->data), c.fragmentOnly ? fragment : header + fragment);
  }
}

TEST(RichPayloadTest, LooksForTheOffsetsInTheFirst4096BytesOnly) {
  std::string header = "Version:0.9 " + std::string(4096, ' ') + "StartHTML:0 EndHTML:3";
  const std::optional<Payload> payload = RichPayloadFromBlock(Kind::kHtml, BytesOf(header));
  ASSERT_TRUE(payload);
  EXPECT_EQ(TextOf(payload->data), header);
}

TEST(RichPayloadTest, EndsAtTheTerminatorAndIgnoresTheSlackAfterIt) {
  using namespace std::string_view_literals;
  const Bytes rtf = BytesOf("{\\rtf1 x}\0g\xFF\0"sv);
  EXPECT_EQ(RichPayloadFromBlock(Kind::kRtf, rtf),
            (Payload{Kind::kRtf, BytesOf("{\\rtf1 x}"), 0, 0}));
  const Bytes html = BytesOf("<i>y</i>\0\0\xC3"sv);  // Slack that is not UTF-8.
  EXPECT_EQ(RichPayloadFromBlock(Kind::kHtml, html),
            (Payload{Kind::kHtml, BytesOf("<i>y</i>"), 0, 0}));
}

TEST(RichPayloadTest, RefusesInvalidContentAndOversizedBlocks) {
  EXPECT_FALSE(RichPayloadFromBlock(Kind::kRtf, BytesOf("hello")));
  EXPECT_FALSE(RichPayloadFromBlock(Kind::kRtf, Bytes{0, 0}));
  EXPECT_FALSE(RichPayloadFromBlock(Kind::kHtml, BytesOf("\xC0\x80")));
  EXPECT_FALSE(RichPayloadFromBlock(Kind::kText, BytesOf("text")));
  Bytes rtf(kMaxRtfBlockBytes + 1, ' ');
  std::copy_n("{\\rtf", 5, rtf.begin());
  rtf.back() = 0;  // 0x4000000 bytes of RTF and a terminator: one byte too many.
  EXPECT_FALSE(RichPayloadFromBlock(Kind::kRtf, rtf));
}

TEST(TextBlockTest, Table) {
  struct Case {
    const char* name;
    Bytes block;
    std::optional<std::string> text;
  };
  Bytes odd = Units({'h', 'i', 0});
  odd.push_back('!');
  const Case cases[] = {
      {"ends at the first NUL", Units({'h', 'i', 0, 'x', 0}), "hi"},
      {"just a terminator is an empty text", Units({0}), ""},
      {"no terminator gives nothing", Units({'h', 'i'}), std::nullopt},
      {"a pair beyond the BMP", Units({0xD83D, 0xDE00, 0}), "\xF0\x9F\x98\x80"},
      {"an unpaired high surrogate", Units({'a', 0xD83D, 0}), std::nullopt},
      {"an unpaired low surrogate", Units({0xDE00, 'a', 0}), std::nullopt},
      {"an odd last byte after the terminator is ignored", odd, "hi"},
      {"an odd byte alone", Bytes{'h'}, std::nullopt},
      {"empty block", Bytes{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Payload> payload = TextPayloadFromBlock(c.block);
    ASSERT_EQ(payload.has_value(), c.text.has_value());
    if (payload) {
      EXPECT_EQ(*payload, (Payload{Kind::kText, BytesOf(*c.text), 0, 0}));
    }
  }
}

TEST(TextBlockTest, RefusesTextBeyondTheLimits) {
  Bytes block(kMaxUnicodeTextBlockBytes + 1, 0);
  EXPECT_FALSE(TextPayloadFromBlock(block)) << "a block one byte too large";
  // 0x555553 units of U+3042 are 0xFFFFF9 bytes of UTF-8: two more than a text may hold.
  block.assign(2 * 0x555553 + 2, 0x30);
  for (std::size_t i = 0; i + 2 < block.size(); i += 2) block[i] = 0x42;
  block[block.size() - 2] = 0;
  block[block.size() - 1] = 0;
  EXPECT_FALSE(TextPayloadFromBlock(block));
}

TEST(TextBlockTest, WritesUtf16WithATerminatorThatReadsBack) {
  const Payload text{Kind::kText, BytesOf("a\xC3\xA9\xF0\x9F\x98\x80"), 0, 0};
  const std::optional<Bytes> block = BlockFromTextPayload(text);
  ASSERT_TRUE(block);
  EXPECT_EQ(*block, Units({'a', 0xE9, 0xD83D, 0xDE00, 0}));
  EXPECT_EQ(TextPayloadFromBlock(*block), text);
  EXPECT_EQ(BlockFromTextPayload({Kind::kText, {}, 0, 0}), Units({0}));
  EXPECT_FALSE(BlockFromTextPayload({Kind::kText, BytesOf("\xED\xA0\x80"), 0, 0}));
  EXPECT_FALSE(BlockFromTextPayload({Kind::kHtml, BytesOf("x"), 0, 0}));
}

}  // namespace
}  // namespace Quillbay::Components
