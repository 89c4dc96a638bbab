#include "components/sessions/session_packets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quillbay::Components {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kLocalId = "quillbay-clipboard-00112233445566778899aabbccddeeff";

// A Hello laid out by hand, with lengths that may lie about the bytes that follow.
Bytes Hello(std::uint16_t idLength, std::uint16_t nameLength, const std::string& id,
            const std::string& name, std::uint8_t version = 1) {
  Bytes out = {version, static_cast<std::uint8_t>(idLength >> 8),
               static_cast<std::uint8_t>(idLength), static_cast<std::uint8_t>(nameLength >> 8),
               static_cast<std::uint8_t>(nameLength)};
  out.insert(out.end(), id.begin(), id.end());
  out.insert(out.end(), name.begin(), name.end());
  return out;
}

Bytes Hello(const std::string& id, const std::string& name) {
  return Hello(static_cast<std::uint16_t>(id.size()), static_cast<std::uint16_t>(name.size()), id,
               name);
}

TEST(SessionPacketsTest, HelloBytes) {
  EXPECT_EQ(BuildHello("ab", "\xC3\xA9"), (Bytes{1, 0, 2, 0, 2, 'a', 'b', 0xC3, 0xA9}));
  const Bytes largest = BuildHello(std::string(256, 'i'), std::string(1024, 'n'));
  EXPECT_EQ(largest.size(), 1285u);
  EXPECT_EQ(Bytes(largest.begin(), largest.begin() + 5), (Bytes{1, 1, 0, 4, 0}));

  struct Case {
    std::size_t idBytes, nameBytes;
    const char* why;
  };
  const Case unsendable[] = {{0, 5, "empty id"},
                             {257, 5, "id one over"},
                             {5, 0, "empty name"},
                             {5, 1025, "name one over"}};
  for (const Case& c : unsendable) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(BuildHello(std::string(c.idBytes, 'i'), std::string(c.nameBytes, 'n')).empty());
  }
}

TEST(SessionPacketsTest, HelloAcceptance) {
  const std::string id256(256, 'i'), name1024(1024, 'n');
  Bytes trailing = Hello("peer", "Desk");
  trailing.push_back('x');
  Bytes truncated = Hello("peer", "Desk");
  truncated.pop_back();
  struct Case {
    Bytes payload;
    bool valid;
    const char* why;
  };
  const Case cases[] = {
      {Hello("peer", "Desk"), true, "plain Hello"},
      {Hello(id256, name1024), true, "both lengths at their limits (1285 bytes)"},
      {Hello(std::string(255, 'i'), std::string(1023, 'n')), true, "both one under"},
      {Hello(std::string(257, 'i'), "Desk"), false, "id one over"},
      {Hello("peer", std::string(1025, 'n')), false, "name one over"},
      {Hello(0, 4, "", "Desk"), false, "empty id"},
      {Hello(4, 0, "peer", ""), false, "empty name"},
      {trailing, false, "one trailing byte"},
      {truncated, false, "one byte short"},
      {Hello(4, 4, "peer", "Desk", 2), false, "version 2"},
      {Bytes{1, 0, 1, 0}, false, "shorter than the fixed part"},
      {Hello("peer", "D\xC3"), false, "name is not UTF-8"},
      {Hello("peer", "\xED\xA0\x80"), false, "name is an encoded surrogate"},
      {Hello(kLocalId, "Desk"), false, "our own id"},
      {Hello(std::string("pe\0r", 4), "Desk"), false, "NUL in the id"},
      {Hello("pe\nr", "Desk"), false, "line feed in the id"},
      {Hello("pe\x1Fr", "Desk"), false, "unit separator in the id"},
      {Hello("pe r\x7F", "Desk"), true, "space and DEL are not control bytes below 0x20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ParseHello(c.payload, kLocalId).has_value(), c.valid);
  }
}

TEST(SessionPacketsTest, HelloRoundTrip) {
  const std::optional<DeviceHello> hello =
      ParseHello(BuildHello("quillbay-clipboard-ff", "Caf\xC3\xA9"), kLocalId);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->id, "quillbay-clipboard-ff");
  EXPECT_EQ(hello->name, L"Caf\u00E9");
}

TEST(SessionPacketsTest, PairingAnswers) {
  EXPECT_EQ(BuildPairingAnswer(true), (Bytes{1, 1}));
  EXPECT_EQ(BuildPairingAnswer(false), (Bytes{1, 0}));
  struct Case {
    Bytes payload;
    std::optional<bool> decision;
  };
  const Case cases[] = {
      {{1, 1}, true},      {{1, 0}, false},    {{1, 2}, std::nullopt},    {{2, 1}, std::nullopt},
      {{1}, std::nullopt}, {{}, std::nullopt}, {{1, 1, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.payload));
    EXPECT_EQ(ParsePairingAnswer(c.payload), c.decision);
  }
}

TEST(SessionPacketsTest, StateBytesAndAcceptance) {
  EXPECT_EQ(BuildState(0x01020304, 5), (Bytes{1, 1, 2, 3, 4, 5}));
  EXPECT_EQ(BuildState(0, 0), (Bytes{1, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(BuildState(1, 6).empty());

  struct Case {
    Bytes payload;
    std::optional<SessionState> state;
    const char* why;
  };
  const Case cases[] = {
      {{1, 0, 0, 0, 0, 0}, SessionState{0, 0}, "nothing known yet"},
      {{1, 0xFF, 0xFF, 0xFF, 0xFF, 4}, SessionState{0xFFFFFFFF, 4}, "kind 4"},
      {{1, 0, 0, 1, 2, 5}, SessionState{258, 5}, "kind 5, the last"},
      {{1, 0, 0, 0, 1, 6}, std::nullopt, "kind 6"},
      {{2, 0, 0, 0, 1, 1}, std::nullopt, "version 2"},
      {{1, 0, 0, 0, 1}, std::nullopt, "5 bytes"},
      {{1, 0, 0, 0, 1, 1, 0}, std::nullopt, "7 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ParseState(c.payload), c.state);
  }
}

TEST(SessionPacketsTest, FixedPayloads) {
  EXPECT_TRUE(IsValidRequestState({}));
  EXPECT_FALSE(IsValidRequestState({0}));
  EXPECT_TRUE(IsValidSyncRequest({1}));
  EXPECT_FALSE(IsValidSyncRequest({1, 0}));
  EXPECT_FALSE(IsValidSyncRequest({2}));
  EXPECT_FALSE(IsValidSyncRequest({}));
  EXPECT_EQ(BuildDisconnect(), (Bytes{1, 1}));
  EXPECT_TRUE(IsValidDisconnect({1, 1}));
  EXPECT_FALSE(IsValidDisconnect({1}));
  EXPECT_FALSE(IsValidDisconnect({1, 0}));
  EXPECT_FALSE(IsValidDisconnect({1, 1, 1}));
}

TEST(SessionPacketsTest, HeartbeatSizes) {
  EXPECT_EQ(BuildHeartbeat(0x0A0B0C0D), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
  EXPECT_EQ(ParseHeartbeatId({0, 0, 0, 1}), 1u);
  EXPECT_EQ(ParseHeartbeatId({0xFF, 0xFF, 0xFF, 0xFE}), 0xFFFFFFFEu);
  EXPECT_EQ(ParseHeartbeatId({0, 0, 1}), std::nullopt) << "3 bytes";
  EXPECT_EQ(ParseHeartbeatId({0, 0, 0, 1, 0}), std::nullopt) << "5 bytes";
  EXPECT_EQ(ParseHeartbeatId({}), std::nullopt);
}

TEST(SessionPacketsTest, TypeCodesAndTexts) {
  EXPECT_EQ(SessionPacketType::kHello, 0x44484C4Fu);
  EXPECT_EQ(Network::FourCCText(SessionPacketType::kLegacySettings), "SETT");
  EXPECT_EQ(IgnoredSyncRequestText(2), "ignored invalid Clipboard Sync Request payloadBytes=2");
  EXPECT_EQ(InvalidFileTransferText(Network::FourCC("FOFR"), 12, "zero offer id"),
            "invalid FileTransfer packet=FOFR payloadBytes=12 reason=\"zero offer id\"");
  EXPECT_EQ(InvalidFileTransferText(Network::FourCC("FCAP"), 0, ""),
            "invalid FileTransfer packet=FCAP payloadBytes=0 reason=\"receiver unavailable\"");
}

}  // namespace
}  // namespace Quillbay::Components
