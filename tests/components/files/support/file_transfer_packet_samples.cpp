#include "tests/components/files/support/file_transfer_packet_samples.h"

#include <stdexcept>

namespace Quillbay::Components::Files {
namespace {

namespace Type = FileTransferType;

constexpr std::string_view kZeroHex = "00000000000000000000000000000000";
constexpr std::string_view kTokenHex =
    "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f";
constexpr std::string_view kDigestHex =
    "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f";

template <std::size_t N>
std::array<std::uint8_t, N> Array(std::string_view digits) {
  const std::vector<std::uint8_t> bytes = Hex(digits);
  std::array<std::uint8_t, N> out{};
  if (bytes.size() != N) throw std::logic_error("wrong sample length");
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

std::vector<std::uint8_t> Join(const std::vector<std::string_view>& parts) {
  std::string digits;
  for (const std::string_view part : parts) digits += part;
  return Hex(digits);
}

FileTransferPacket Base(std::uint32_t type, bool withTransfer = true) {
  FileTransferPacket p;
  p.type = type;
  p.sessionId = Array<16>(kSessionHex);
  p.offerId = Array<16>(kOfferHex);
  if (withTransfer) p.transferId = Array<16>(kTransferHex);
  return p;
}

std::vector<PacketSample> MakeSamples() {
  std::vector<PacketSample> samples;
  const auto add = [&samples](const char* name, FileTransferPacket p,
                              std::initializer_list<std::string_view> body, bool withTransfer) {
    std::vector<std::string_view> parts = {"02", kSessionHex, kOfferHex,
                                           withTransfer ? kTransferHex : kZeroHex};
    parts.insert(parts.end(), body.begin(), body.end());
    samples.push_back({name, std::move(p), Join(parts)});
  };

  FileTransferPacket capabilities;
  capabilities.type = Type::kCapabilities;
  capabilities.sessionId = Array<16>(kSessionHex);
  capabilities.capabilities = 31;
  capabilities.chunkSize = 65536;
  samples.push_back(
      {"FCAP", capabilities, Join({"02", kSessionHex, kZeroHex, kZeroHex, "0000001f 00010000"})});

  FileTransferPacket offer = Base(Type::kOffer, false);
  offer.operation = 1;
  offer.names = {"a.txt", "caf\xC3\xA9"};
  offer.count = 2;
  add("FOFR", offer, {"01 00000002 00000005 612e747874 00000005 636166c3a9"}, false);

  FileTransferPacket revoke = Base(Type::kRevoke, false);
  revoke.code = 2;
  add("FRVK", revoke, {"0002"}, false);

  add("FREQ", Base(Type::kRequest), {}, true);

  FileTransferPacket ready = Base(Type::kReady);
  ready.endpoint = 50000;
  ready.token = Array<32>(kTokenHex);
  ready.count = 3;
  ready.size = 0x100000002;
  add("FRDY", ready, {"c350", kTokenHex, "00000003 0000000100000002"}, true);

  FileTransferPacket open = Base(Type::kOpen);
  open.token = Array<32>(kTokenHex);
  add("FOPN", open, {kTokenHex}, true);

  FileTransferPacket link = Base(Type::kMetadata);
  link.entry = 7;
  link.kind = 3;
  link.text = "A/B/link";
  link.mode = 0644;
  link.linkTarget = "../x";
  link.targetKind = 1;
  add("FMET link", link,
      {"00000007 03 00000008 412f422f6c696e6b 0000000000000000 000001a4 00000004 2e2e2f78 01"},
      true);

  FileTransferPacket file = Base(Type::kMetadata);
  file.entry = 1;
  file.kind = 1;
  file.text = "A/r.txt";
  file.size = 0x12345;
  file.mode = 0755;
  add("FMET file", file, {"00000001 01 00000007 412f722e747874 0000000000012345 000001ed"}, true);

  FileTransferPacket data = Base(Type::kData);
  data.entry = 2;
  data.offset = 0x40000;
  data.data = {0xDE, 0xAD, 0xBE, 0xEF};
  add("FDAT", data, {"00000002 0000000000040000 00000004 deadbeef"}, true);

  FileTransferPacket end = Base(Type::kEnd);
  end.entry = 2;
  end.size = 0x40004;
  end.token = Array<32>(kDigestHex);
  add("FEND", end, {"00000002 0000000000040004", kDigestHex}, true);

  FileTransferPacket done = Base(Type::kDone);
  done.count = 3;
  done.size = 0x100000002;
  add("FDON", done, {"00000003 0000000100000002"}, true);

  add("FHOL", Base(Type::kHold), {}, true);

  FileTransferPacket ack = Base(Type::kAck);
  ack.count = 3;
  ack.size = 7;
  add("FACK", ack, {"00000003 0000000000000007"}, true);

  FileTransferPacket ackSkipped = Base(Type::kAckSkipped);
  ackSkipped.count = 5;
  ackSkipped.size = 9;
  ackSkipped.skipped = {2, 4};
  add("FAK2", ackSkipped, {"00000005 0000000000000009 00000002 00000002 00000004"}, true);

  FileTransferPacket result = Base(Type::kResult);
  result.status = 3;
  result.code = 4;
  result.resultCount = 1;
  result.text = "source in use";
  add("FRES", result, {"03 0004 00000001 0000000d 736f7572636520696e20757365"}, true);

  FileTransferPacket cancel = Base(Type::kCancel);
  cancel.code = 1;
  add("FCAN", cancel, {"0001"}, true);

  // An error may answer an offer, with no transfer id.
  FileTransferPacket error = Base(Type::kError, false);
  error.code = 2;
  error.text = "offer expired";
  add("FERR", error, {"0002 00000000 0000000d 6f6666657220657870697265 64"}, false);

  return samples;
}

}  // namespace

std::vector<std::uint8_t> Hex(std::string_view digits) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (const char c : digits) {
    if (c == ' ') continue;
    int nibble = -1;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    if (nibble < 0) throw std::logic_error("not a lowercase hex digit");
    if (high < 0) {
      high = nibble;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | nibble));
      high = -1;
    }
  }
  if (high >= 0) throw std::logic_error("odd number of hex digits");
  return bytes;
}

std::vector<std::uint8_t> HeaderSOT() { return Join({"02", kSessionHex, kOfferHex, kTransferHex}); }
std::vector<std::uint8_t> HeaderSOZ() { return Join({"02", kSessionHex, kOfferHex, kZeroHex}); }

const std::vector<PacketSample>& PacketSamples() {
  static const std::vector<PacketSample> samples = MakeSamples();
  return samples;
}

const PacketSample& SampleOf(std::uint32_t type) {
  for (const PacketSample& sample : PacketSamples()) {
    if (sample.packet.type == type) return sample;
  }
  throw std::logic_error("no sample of that type");
}

const PacketSample& SampleNamed(std::string_view name) {
  for (const PacketSample& sample : PacketSamples()) {
    if (sample.name == name) return sample;
  }
  throw std::logic_error("no sample of that name");
}

std::uint32_t TypeCode(std::string_view fourLetters) {
  if (fourLetters.size() != 4) throw std::logic_error("a type code has four letters");
  std::uint32_t type = 0;
  for (const char c : fourLetters) type = type << 8 | static_cast<unsigned char>(c);
  return type;
}

void PutBigEndian(std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t width,
                  std::uint64_t value) {
  for (std::size_t i = 0; i < width; ++i) {
    bytes.at(offset + width - 1 - i) = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

RawPayload& RawPayload::Int(std::size_t width, std::uint64_t value) {
  bytes.resize(bytes.size() + width);
  PutBigEndian(bytes, bytes.size() - width, width, value);
  return *this;
}

RawPayload& RawPayload::Str(const std::string& text) {
  U32(text.size());
  bytes.insert(bytes.end(), text.begin(), text.end());
  return *this;
}

}  // namespace Quillbay::Components::Files
