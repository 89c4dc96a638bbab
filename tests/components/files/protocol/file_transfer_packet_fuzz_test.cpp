// Bounded, seeded fuzzing of the decoder: random payloads and mutations of the golden
// packets, for every type. Decode must neither crash nor trip a sanitizer, must name a known
// reason for whatever it refuses, and whatever it accepts must encode back to the same bytes
// (so no two payloads decode to the same record and no field is dropped or invented).
// The seeds are fixed so that a failure is reproducible.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "components/files/protocol/file_transfer_packet.h"
#include "tests/components/files/support/file_transfer_packet_samples.h"

namespace Quillbay::Components::Files {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kRandomPayloadsPerType = 5000;
constexpr int kMutationsPerSample = 10000;

const std::set<std::string>& KnownReasons() {
  static const std::set<std::string> reasons = {
      "unknown packet type",
      "payload size outside packet limit",
      "unsupported protocol version",
      "FCAP ids are invalid",
      "zero offer id",
      "offer packet has transfer id",
      "zero transfer id",
      "FCAP capabilities or chunk invalid",
      "FOFR operation or count invalid",
      "FOFR name invalid",
      "FRVK reason invalid",
      "FCAN reason invalid",
      "FRDY endpoint, token or count invalid",
      "FOPN token invalid",
      "FMET entry, path, kind, size, mode, link target or target kind invalid",
      "FDAT entry, offset or length invalid",
      "FEND entry invalid",
      "packet count invalid",
      "FAK2 count invalid",
      "FAK2 skipped entry invalid",
      "FERR fields invalid",
      "FRES status invalid",
      "unexpected trailing payload",
      "truncated field or invalid UTF-8 string",
  };
  return reasons;
}

std::string HexOf(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

// Counts what the decoder did with the inputs it was given; stops at the first fault.
class DecodeChecker {
 public:
  bool Check(std::uint32_t type, const Bytes& payload) {
    std::string reason;
    const std::optional<FileTransferPacket> packet =
        FileTransferPacket::Decode(type, payload, &reason);
    if (packet.has_value()) {
      ++accepted;
      if (packet->type != type || FileTransferPacket::Encode(*packet) != payload) {
        ADD_FAILURE() << "accepted payload does not re-encode to itself: type="
                      << Network::FourCCText(type) << " payload=" << HexOf(payload);
        return false;
      }
    } else if (KnownReasons().count(reason) == 0) {
      ADD_FAILURE() << "unknown reason \"" << reason << "\" for type=" << Network::FourCCText(type)
                    << " payload=" << HexOf(payload);
      return false;
    }
    return true;
  }

  int accepted = 0;
};

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng(seed) {}

  std::size_t Below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Below(256)); }

  Bytes RandomPayload(const Bytes& seed) {
    Bytes bytes(Below(160));
    for (std::uint8_t& b : bytes) b = Byte();
    // Half keep the seed's valid header so that the bodies get read too.
    if (Below(2) == 0) {
      const std::size_t header = std::min(bytes.size(), kFileTransferHeaderBytes);
      std::copy_n(seed.begin(), header, bytes.begin());
    }
    return bytes;
  }

  Bytes Mutate(Bytes bytes) {
    const std::size_t steps = 1 + Below(4);
    for (std::size_t i = 0; i < steps; ++i) MutateOnce(bytes);
    return bytes;
  }

 private:
  void MutateOnce(Bytes& bytes) {
    static constexpr std::uint8_t kEdgeBytes[] = {0x00, 0x01, 0x02, 0x03, 0x7F, 0x80, 0xFF};
    static constexpr std::uint32_t kEdgeWords[] = {0,      1,      2,      4096,   4097,
                                                   100000, 100001, 262144, 262145, 0xFFFFFFFF};
    switch (Below(9)) {
      case 0:
        if (!bytes.empty()) bytes[Below(bytes.size())] ^= static_cast<std::uint8_t>(1 << Below(8));
        break;
      case 1:
        if (!bytes.empty()) bytes[Below(bytes.size())] = Byte();
        break;
      case 2:
        if (!bytes.empty()) bytes[Below(bytes.size())] = kEdgeBytes[Below(std::size(kEdgeBytes))];
        break;
      case 3:  // Length and count fields live past the header.
        if (bytes.size() >= kFileTransferHeaderBytes + 4) {
          const std::size_t at =
              kFileTransferHeaderBytes + Below(bytes.size() - kFileTransferHeaderBytes - 3);
          PutBigEndian(bytes, at, 4, kEdgeWords[Below(std::size(kEdgeWords))]);
        }
        break;
      case 4:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(Below(bytes.size() + 1)), Byte());
        break;
      case 5:
        if (!bytes.empty())
          bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(Below(bytes.size())));
        break;
      case 6:
        bytes.resize(Below(bytes.size() + 1));
        break;
      case 7:
        for (std::size_t n = 1 + Below(8); n > 0; --n) bytes.push_back(Byte());
        break;
      default: {  // Repeat a slice, as a duplicated field or name would.
        if (bytes.empty()) break;
        const std::size_t from = Below(bytes.size());
        const std::size_t length = 1 + Below(std::min<std::size_t>(16, bytes.size() - from));
        const Bytes slice(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                          bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(Below(bytes.size() + 1)),
                     slice.begin(), slice.end());
        break;
      }
    }
  }

  std::mt19937_64 rng;
};

TEST(FileTransferPacketFuzzTest, DecodeOfRandomAndMutatedPayloads) {
  std::vector<std::uint32_t> types;
  for (const PacketSample& sample : PacketSamples()) {
    if (std::find(types.begin(), types.end(), sample.packet.type) == types.end()) {
      types.push_back(sample.packet.type);
    }
  }
  ASSERT_EQ(types.size(), 16u);

  for (const std::uint32_t type : types) {
    SCOPED_TRACE(Network::FourCCText(type));
    Mutator mutator(type);
    DecodeChecker checker;
    for (int i = 0; i < kRandomPayloadsPerType; ++i) {
      ASSERT_TRUE(checker.Check(type, mutator.RandomPayload(SampleOf(type).golden)));
    }
    for (const PacketSample& sample : PacketSamples()) {
      if (sample.packet.type != type) continue;
      for (int i = 0; i < kMutationsPerSample; ++i) {
        const Bytes mutated = mutator.Mutate(sample.golden);
        ASSERT_TRUE(checker.Check(type, mutated));
        // The same bytes under another type's code, as a peer with a wrong header would send.
        ASSERT_TRUE(checker.Check(types[mutator.Below(types.size())], mutated));
      }
    }
    // Mutations that keep a packet valid (a changed id, size or data byte) must be found, or
    // the accept path went untested.
    EXPECT_GT(checker.accepted, 0);
  }
}

}  // namespace
}  // namespace Quillbay::Components::Files
