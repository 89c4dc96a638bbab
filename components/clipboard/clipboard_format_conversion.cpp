#include "components/clipboard/clipboard_format_conversion.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "components/clipboard/clipboard_payload_rules.h"
#include "network/base/ascii_case.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components {
namespace {

using Kind = ClipboardPacket::Kind;
using Payload = ClipboardPacket::Payload;

constexpr std::size_t kHtmlHeaderBytes = 105;  // With every offset written as ten digits.
constexpr std::size_t kHtmlHeaderScanBytes = 4096;
constexpr std::string_view kFragmentOpening = "<html><body><!--StartFragment-->";
constexpr std::string_view kFragmentClosing = "<!--EndFragment--></body></html>";

std::string_view AsText(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// What a CF_HTML header says about one offset.
struct HeaderOffset {
  bool none = false;        // "-1": the block has no such part (StartHTML with no context).
  std::uint64_t value = 0;  // The offset, when not none.
};

// The value after the first `name` in a CF_HTML header: spaces and tabs, then decimal digits,
// or "-1". None without digits or when they overflow 64 bits.
std::optional<HeaderOffset> HeaderValue(std::string_view header, std::string_view name) {
  for (std::size_t at = 0; at + name.size() <= header.size(); ++at) {
    if (!Network::EqualsIgnoringAsciiCase(header.substr(at, name.size()), name)) continue;
    std::size_t p = at + name.size();
    while (p < header.size() && (header[p] == ' ' || header[p] == '\t')) ++p;
    if (header.substr(p, 2) == "-1" &&
        (p + 2 == header.size() || header[p + 2] < '0' || header[p + 2] > '9')) {
      return HeaderOffset{true, 0};
    }
    std::uint64_t value = 0;
    const std::size_t digitsAt = p;
    for (; p < header.size() && header[p] >= '0' && header[p] <= '9'; ++p) {
      const std::uint64_t digit = static_cast<std::uint64_t>(header[p] - '0');
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    if (p == digitsAt) return std::nullopt;
    return HeaderOffset{false, value};
  }
  return std::nullopt;
}

// The part [start, end) of `data`, when both offsets are given and sound.
bool ClipTo(std::vector<std::uint8_t>& data, const std::optional<HeaderOffset>& start,
            const std::optional<HeaderOffset>& end) {
  if (!start || !end || start->none || end->none || start->value >= end->value ||
      end->value > data.size()) {
    return false;
  }
  data.erase(data.begin() + static_cast<std::ptrdiff_t>(end->value), data.end());
  data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(start->value));
  return true;
}

// A CF_HTML block carries its own header; the payload is the HTML it points to. A block without
// context (StartHTML or EndHTML -1, which the format allows) is read from its fragment offsets.
// Offsets that do not fit keep the data whole, header included, rather than lose it.
void ClipToHtml(std::vector<std::uint8_t>& data) {
  constexpr std::string_view kVersion = "Version:";
  const std::string_view text = AsText(data);
  if (text.size() < kVersion.size() ||
      !Network::EqualsIgnoringAsciiCase(text.substr(0, kVersion.size()), kVersion)) {
    return;
  }
  const std::string_view header = text.substr(0, kHtmlHeaderScanBytes);
  const std::optional<HeaderOffset> start = HeaderValue(header, "StartHTML:");
  const std::optional<HeaderOffset> end = HeaderValue(header, "EndHTML:");
  if ((start && start->none) || (end && end->none)) {
    ClipTo(data, HeaderValue(header, "StartFragment:"), HeaderValue(header, "EndFragment:"));
    return;
  }
  ClipTo(data, start, end);
}

bool IsFullDocument(std::string_view html) {
  const std::size_t at = html.find_first_not_of(" \t\r\n");
  if (at == std::string_view::npos) return false;
  const auto startsWith = [&](std::string_view opening) {
    return html.size() - at >= opening.size() &&
           Network::EqualsIgnoringAsciiCase(html.substr(at, opening.size()), opening);
  };
  return startsWith("<html") || startsWith("<!doctype");
}

}  // namespace

std::optional<Payload> TextPayloadFromBlock(const std::vector<std::uint8_t>& block) {
  if (block.empty() || block.size() > kMaxUnicodeTextBlockBytes) return std::nullopt;
  const std::size_t units = block.size() / 2;
  std::size_t length = 0;
  while (length < units && (block[2 * length] | block[2 * length + 1]) != 0) ++length;
  if (length == units) return std::nullopt;  // No terminator within the block.

  Payload payload{Kind::kText, {}, 0, 0};
  if (length > 0) {
    const std::string utf8 = WideToUtf8(WideFromUtf16Le(block.data(), length));
    if (utf8.empty() || utf8.size() > kMaxClipboardTextBytes) return std::nullopt;
    payload.data.assign(utf8.begin(), utf8.end());
  }
  if (!IsValidPayload(payload)) return std::nullopt;
  return payload;
}

std::optional<std::vector<std::uint8_t>> BlockFromTextPayload(const Payload& payload) {
  if (payload.kind != Kind::kText || !IsValidPayload(payload)) return std::nullopt;
  std::vector<std::uint8_t> block;
  if (!payload.data.empty()) {
    const std::wstring wide = Utf8ToWide(std::string(AsText(payload.data)));
    if (wide.empty()) return std::nullopt;
    block.reserve(2 * wide.size() + 2);
    AppendUtf16Le(block, wide);
  }
  block.push_back(0);  // The terminating NUL unit.
  block.push_back(0);
  return block;
}

std::optional<Payload> RichPayloadFromBlock(Kind kind, const std::vector<std::uint8_t>& block) {
  const std::size_t limit = kind == Kind::kHtml  ? kMaxHtmlBlockBytes
                            : kind == Kind::kRtf ? kMaxRtfBlockBytes
                                                 : 0;
  if (block.empty() || block.size() > limit) return std::nullopt;
  // GlobalSize may report more than the writer filled; everything after the terminator is slack
  // and would otherwise make a sound copy invalid.
  const auto terminator = std::find(block.begin(), block.end(), std::uint8_t{0});
  Payload payload{kind, std::vector<std::uint8_t>(block.begin(), terminator), 0, 0};
  if (kind == Kind::kHtml) ClipToHtml(payload.data);
  if (!IsValidPayload(payload)) return std::nullopt;
  return payload;
}

std::optional<std::vector<std::uint8_t>> HtmlBlockFromPayload(const Payload& payload) {
  if (payload.kind != Kind::kHtml || !IsValidPayload(payload)) return std::nullopt;
  const std::string_view html = AsText(payload.data);
  const bool fullDocument = IsFullDocument(html);
  const std::size_t bodyBytes =
      fullDocument ? html.size() : kFragmentOpening.size() + html.size() + kFragmentClosing.size();
  const std::size_t fragmentStart = fullDocument ? 0 : kFragmentOpening.size();
  const std::size_t fragmentEnd = fragmentStart + html.size();

  char header[kHtmlHeaderBytes + 1];
  const int written = std::snprintf(
      header, sizeof header,
      "Version:0.9\r\nStartHTML:%010llu\r\nEndHTML:%010llu\r\nStartFragment:%010llu\r\n"
      "EndFragment:%010llu\r\n",
      static_cast<unsigned long long>(kHtmlHeaderBytes),
      static_cast<unsigned long long>(kHtmlHeaderBytes + bodyBytes),
      static_cast<unsigned long long>(kHtmlHeaderBytes + fragmentStart),
      static_cast<unsigned long long>(kHtmlHeaderBytes + fragmentEnd));
  if (written != static_cast<int>(kHtmlHeaderBytes)) return std::nullopt;

  std::vector<std::uint8_t> block;
  block.reserve(kHtmlHeaderBytes + bodyBytes + 1);
  block.insert(block.end(), header, header + kHtmlHeaderBytes);
  if (!fullDocument) block.insert(block.end(), kFragmentOpening.begin(), kFragmentOpening.end());
  block.insert(block.end(), html.begin(), html.end());
  if (!fullDocument) block.insert(block.end(), kFragmentClosing.begin(), kFragmentClosing.end());
  block.push_back(0);
  return block;
}

}  // namespace Quillbay::Components
