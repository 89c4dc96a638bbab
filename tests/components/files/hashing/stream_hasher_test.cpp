#include "components/files/hashing/stream_hasher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/base/sha256.h"

namespace Quillbay::Components::Files {
namespace {

Sha256Digest DigestOf(const std::string& text) {
  Sha256Digest digest{};
  ComputeSha256(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), digest);
  return digest;
}

// Files of several chunks, one of none, given far ahead of the digests taken: each digest is
// its own file's, in file order, and each chunk's owner is let go once it is hashed.
TEST(StreamHasherTest, EachFileGetsTheDigestOfItsChunksInOrder) {
  const std::vector<std::vector<std::string>> files = {
      {"alpha", "beta", "gamma"}, {}, {std::string(70000, 'x'), "tail"}, {"one"}};
  StreamHasher hasher(2);
  std::vector<std::weak_ptr<const std::string>> owners;
  std::thread producer([&] {
    for (const std::vector<std::string>& chunks : files) {
      for (const std::string& chunk : chunks) {
        auto owner = std::make_shared<const std::string>(chunk);
        owners.push_back(owner);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(owner->data());
        ASSERT_TRUE(hasher.Add(owner, {bytes, owner->size()}));
      }
      ASSERT_TRUE(hasher.EndFile());
    }
  });
  for (const std::vector<std::string>& chunks : files) {
    std::string whole;
    for (const std::string& chunk : chunks) whole += chunk;
    const std::optional<Result<Sha256Digest>> digest = hasher.TakeDigest();
    ASSERT_TRUE(digest.has_value());
    ASSERT_TRUE(digest->value.has_value());
    EXPECT_EQ(*digest->value, DigestOf(whole));
  }
  producer.join();
  for (const auto& owner : owners) EXPECT_TRUE(owner.expired());
}

// Swapped chunks give another digest: the order of the chunks is the order hashed.
TEST(StreamHasherTest, ChunksInAnotherOrderGiveAnotherDigest) {
  StreamHasher hasher(4);
  const std::string first = "first chunk";
  const std::string second = "second chunk";
  const auto add = [&](const std::string& text) {
    hasher.Add(nullptr, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };
  add(second);
  add(first);
  hasher.EndFile();
  const std::optional<Result<Sha256Digest>> digest = hasher.TakeDigest();
  ASSERT_TRUE(digest.has_value() && digest->value.has_value());
  EXPECT_NE(*digest->value, DigestOf(first + second));
  EXPECT_EQ(*digest->value, DigestOf(second + first));
}

TEST(StreamHasherTest, StopFreesAWaitingConsumerAndRefusesMore) {
  StreamHasher hasher(1);
  std::thread consumer([&] { EXPECT_FALSE(hasher.TakeDigest().has_value()); });
  hasher.Stop();
  consumer.join();
  EXPECT_FALSE(hasher.EndFile());
}

}  // namespace
}  // namespace Quillbay::Components::Files
