#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/clipboard/clipboard_payload_rules.h"
#include "components/clipboard/crc32.h"
#include "network/base/byte_order.h"

namespace Quillbay::Components {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
  Chunk(std::string type, Bytes data) : type(std::move(type)), data(std::move(data)) {}
  std::string type;
  Bytes data;
  bool badCrc = false;
  std::optional<std::uint32_t> statedLength;  // Overrides the real length.
};

struct Header {
  std::uint32_t width = 2;
  std::uint32_t height = 2;
  std::uint8_t depth = 8;
  std::uint8_t colorType = 6;
  std::uint8_t compression = 0;
  std::uint8_t filter = 0;
  std::uint8_t interlace = 0;
};

Chunk Ihdr(const Header& h) {
  Bytes data;
  Network::AppendBigEndian32(data, h.width);
  Network::AppendBigEndian32(data, h.height);
  data.insert(data.end(), {h.depth, h.colorType, h.compression, h.filter, h.interlace});
  return {"IHDR", data};
}

Chunk Idat() { return {"IDAT", {0x78, 0x9C, 0x03, 0x00}}; }
Chunk Iend() { return {"IEND", {}}; }

Bytes Png(const std::vector<Chunk>& chunks) {
  Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
  for (const Chunk& c : chunks) {
    Network::AppendBigEndian32(out,
                               c.statedLength.value_or(static_cast<std::uint32_t>(c.data.size())));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), c.type.begin(), c.type.end());
    out.insert(out.end(), c.data.begin(), c.data.end());
    std::uint32_t crc = Crc32(out.data() + typeAt, out.size() - typeAt);
    Network::AppendBigEndian32(out, c.badCrc ? crc ^ 1 : crc);
  }
  return out;
}

Bytes Simple(const Header& h) { return Png({Ihdr(h), Idat(), Iend()}); }

TEST(PngValidationTest, ChunkWalk) {
  Chunk badCrc = Idat();
  badCrc.badCrc = true;
  Chunk longer = Idat();
  longer.statedLength = 1000;
  Chunk endWithData = Iend();
  endWithData.data = {0};
  Chunk shortHeader = Ihdr(Header{});
  shortHeader.data.pop_back();
  Bytes trailing = Simple(Header{});
  trailing.push_back(0);
  Bytes noEnd = Png({Ihdr(Header{}), Idat()});
  Bytes badSignature = Simple(Header{});
  badSignature[1] = 'Q';

  struct Case {
    Bytes png;
    bool valid;
    const char* why;
  };
  const Case cases[] = {
      {Simple(Header{}), true, "header, data, end"},
      {Png({Ihdr(Header{}), {"tEXt", {'a', 0, 'b'}}, Idat(), Idat(), Iend()}), true,
       "ancillary chunk and split data"},
      {Png({Ihdr(Header{}), Iend()}), false, "no IDAT"},
      {Png({Ihdr(Header{}), badCrc, Iend()}), false, "CRC mismatch"},
      {Png({Ihdr(Header{}), Idat(), endWithData}), false, "IEND with data"},
      {trailing, false, "a byte after IEND"},
      {noEnd, false, "no IEND"},
      {Png({Ihdr(Header{}), longer, Iend()}), false, "chunk longer than what is left"},
      {Png({Idat(), Ihdr(Header{}), Iend()}), false, "IHDR not first"},
      {Png({shortHeader, Idat(), Iend()}), false, "IHDR of 12 bytes"},
      {Png({Ihdr(Header{}), Idat(), Ihdr(Header{}), Iend()}), false, "second IHDR"},
      {Png({Ihdr(Header{}), {"acTL", Bytes(8, 0)}, Idat(), Iend()}), false, "animated"},
      {badSignature, false, "signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(IsValidPng(c.png), c.valid);
  }
}

TEST(PngValidationTest, HeaderFields) {
  struct Case {
    Header header;
    bool valid;
    const char* why;
  };
  std::vector<Case> cases = {
      {{.width = 0}, false, "width 0"},
      {{.height = 0}, false, "height 0"},
      {{.width = 0x80000000, .height = 1}, false, "width above 2^31 - 1"},
      {{.width = 1, .height = 0x80000000}, false, "height above 2^31 - 1"},
      {{.width = 0x7FFFFFFF, .height = 1}, false, "in range alone, too many pixels"},
      {{.width = 8192, .height = 8192}, true, "exactly 0x4000000 pixels"},
      {{.width = 8193, .height = 8193}, false, "over 0x4000000 pixels"},
      {{.width = 0x4000000, .height = 1}, true, "one row at the pixel limit"},
      {{.width = 0x4000001, .height = 1}, false, "one row over the pixel limit"},
      {{.compression = 1}, false, "compression method 1"},
      {{.filter = 1}, false, "filter method 1"},
      {{.interlace = 1}, true, "Adam7 interlace"},
      {{.interlace = 2}, false, "interlace method 2"},
  };
  // Every colour type against every depth a PNG can name.
  const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> allowed = {
      {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  for (std::uint8_t type : {0, 1, 2, 3, 4, 5, 6, 7}) {
    for (std::uint8_t depth : {0, 1, 2, 3, 4, 8, 16, 32}) {
      bool ok = false;
      for (const auto& [t, depths] : allowed) {
        ok = ok || (t == type && std::find(depths.begin(), depths.end(), depth) != depths.end());
      }
      cases.push_back({{.depth = depth, .colorType = type}, ok, "colour type and depth"});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.why << " (" << c.header.width << "x" << c.header.height << " type "
                 << int{c.header.colorType} << " depth " << int{c.header.depth} << ")");
    EXPECT_EQ(IsValidPng(Simple(c.header)), c.valid);
  }
}

TEST(PngValidationTest, SizeBounds) {
  EXPECT_FALSE(IsValidPng(Bytes(44, 0)));
  const Bytes smallest = Simple(Header{});
  EXPECT_EQ(smallest.size(), 61u);
  // Padded with an ancillary chunk to exactly the item limit, then one byte more.
  const std::size_t framing = smallest.size() + 12;
  Bytes padded =
      Png({Ihdr(Header{}), {"zzZz", Bytes(kMaxClipboardDataBytes - framing, 7)}, Idat(), Iend()});
  ASSERT_EQ(padded.size(), kMaxClipboardDataBytes);
  EXPECT_TRUE(IsValidPng(padded));
  padded = Png(
      {Ihdr(Header{}), {"zzZz", Bytes(kMaxClipboardDataBytes - framing + 1, 7)}, Idat(), Iend()});
  EXPECT_FALSE(IsValidPng(padded));
}

}  // namespace
}  // namespace Quillbay::Components
