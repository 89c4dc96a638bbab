// The first-launch state in the registry (the real one under Wine, the host's file) and its id.
#include "ui/first_launch/first_launch_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/ui/support/registry_test_key.h"
#include "ui/first_launch/uuid_v4.h"

namespace Quillbay::UI {
namespace {

constexpr char kId[] = "00010203-0405-4607-8809-0a0b0c0d0e0f";

TEST(NewUuidV4Test, VersionAndVariantBitsAreSetOnTheRandomBytes) {
  const auto counting = [](std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i);
    return true;
  };
  EXPECT_EQ(NewUuidV4(counting), kId);
  const auto ones = [](std::uint8_t* data, std::size_t size) {
    std::fill(data, data + size, 0xFF);
    return true;
  };
  EXPECT_EQ(NewUuidV4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  const auto failing = [](std::uint8_t*, std::size_t) { return false; };
  EXPECT_THROW(
      try { NewUuidV4(failing); } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "UUID random generation failed");
        throw;
      },
      std::runtime_error);
  const std::string drawn = NewUuidV4();
  EXPECT_TRUE(IsValidFirstLaunchId({drawn, false})) << drawn;
  EXPECT_NE(drawn, NewUuidV4());
}

TEST(IsValidFirstLaunchIdTest, VersionFourVariantOneInEitherCase) {
  const struct {
    const char* id;
    bool valid;
  } kCases[] = {
      {kId, true},
      {"00010203-0405-4607-b809-0A0B0C0D0E0F", true},
      {"00010203-0405-4607-A809-0a0b0c0d0e0f", true},
      {"00010203-0405-3607-8809-0a0b0c0d0e0f", false},   // version 3
      {"00010203-0405-4607-c809-0a0b0c0d0e0f", false},   // variant c
      {"00010203-0405-4607-8809-0a0b0c0d0e0", false},    // 35 characters
      {"00010203-0405-4607-8809-0a0b0c0d0e0f0", false},  // 37 characters
      {"00010203x0405-4607-8809-0a0b0c0d0e0f", false},   // no dash at 8
      {"0001020g-0405-4607-8809-0a0b0c0d0e0f", false},   // not hexadecimal
      {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(IsValidFirstLaunchId({c.id, false}), c.valid);
  }
}

class FirstLaunchStateTest : public testing::Test {
 protected:
  Testing::RegistryTestKey registry{L"FirstLaunchState"};
};

TEST_F(FirstLaunchStateTest, SavedAs78BytesAndLoadedBack) {
  EXPECT_EQ(LoadFirstLaunchState(registry.Key()).eventId, "") << "nothing stored yet";
  for (const bool completed : {false, true}) {
    ASSERT_TRUE(SaveFirstLaunchState(registry.Key(), {kId, completed}));
    const std::optional<Components::RegistryValue> stored = registry.Stored(kFirstLaunchStateValue);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, Components::kRegistryString);
    EXPECT_EQ(stored->data.size(), 78u);
    EXPECT_EQ(registry.Key().ReadString(kFirstLaunchStateValue, 64),
              std::wstring(std::begin(kId), std::end(kId) - 1) + (completed ? L"|1" : L"|0"));
    const FirstLaunchState loaded = LoadFirstLaunchState(registry.Key());
    EXPECT_EQ(loaded.eventId, kId);
    EXPECT_EQ(loaded.completed, completed);
  }
}

TEST_F(FirstLaunchStateTest, InvalidIdIsNotSaved) {
  EXPECT_FALSE(SaveFirstLaunchState(registry.Key(), {"not-an-id", false}));
  EXPECT_EQ(registry.Stored(kFirstLaunchStateValue), std::nullopt);
}

TEST_F(FirstLaunchStateTest, AnyOtherStoredFormLoadsAsTheEmptyState) {
  const std::wstring id(std::begin(kId), std::end(kId) - 1);
  const struct {
    Components::RegistryValue value;
    const char* why;
  } kCases[] = {
      {Components::MakeRegistryDword(1), "another type"},
      {Components::MakeRegistryString(id + L"|10"), "another length"},
      {Components::MakeRegistryString(id + L"1"), "shorter"},
      {Components::MakeRegistryString(id + L"!1"), "no bar"},
      {Components::MakeRegistryString(id + L"|2"), "a flag other than 0 or 1"},
      {Components::MakeRegistryString(std::wstring(60, L'a')), "larger than the buffer"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    registry.Plant(kFirstLaunchStateValue, c.value);
    const FirstLaunchState loaded = LoadFirstLaunchState(registry.Key());
    EXPECT_EQ(loaded.eventId, "");
    EXPECT_FALSE(loaded.completed);
  }
}

}  // namespace
}  // namespace Quillbay::UI
