#include "components/stores/pairings_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "components/stores/stored_file.h"
#include "components/stores/wide_path.h"
#include "tests/components/support/store_test_support.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components {
namespace {

using Result = PairingCheckResult;

TEST(PairingsTextTest, ReadsWhiteSpaceSeparatedRecords) {
  const std::string key1(64, '1'), key2(64, '2');
  const PairingsText read =
      ParsePairings("\"a\" \"Desk \\\"1\\\"\" " + key1 + "\n\t\"b\"\n\"\"   " + key2 + "  \n\n");
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0], (PairingRecord{"a", "Desk \"1\"", key1}));
  EXPECT_EQ(read.records[1], (PairingRecord{"b", "", key2}));
  EXPECT_TRUE(read.unreadTail.empty());
}

TEST(PairingsTextTest, BrokenRecordEndsTheReadAndIsKeptForRewriting) {
  const std::string key(64, 'a');
  const std::string text = "\"a\" \"A\" " + key + "\n\"b\" \"never closed " + key + "\n";
  const PairingsText read = ParsePairings(text);
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.unreadTail, "\"b\" \"never closed " + key + "\n");
  EXPECT_EQ(SerializePairings(read), "\"a\" \"A\" " + key + "\n" + read.unreadTail);
}

TEST(PairingsTextTest, DamagedKeyTokenKeepsTheFieldsAfterItInPlace) {
  // A key read from quotes with a space inside must not be written back bare, or the next
  // record's fields would shift by one.
  const std::string text = "\"a\" \"A\" \"12 34\"\n\"b\" \"B\" " + std::string(64, 'b') + "\n";
  const PairingsText read = ParsePairings(text);
  ASSERT_EQ(read.records.size(), 2u);
  const PairingsText again = ParsePairings(SerializePairings(read));
  EXPECT_EQ(again.records, read.records);
}

class PairingsFileTest : public testing::Test {
 protected:
  std::filesystem::path Path() const { return folder / "store.pairings"; }
  PairingsFile File() const { return PairingsFile(WideFromPath(Path())); }

  Testing::TempFolder folder;
};

TEST_F(PairingsFileTest, MissingFileKnowsNobody) {
  EXPECT_EQ(File().Check("a", Testing::FilledKey(1)), Result::kUnknown);
}

TEST_F(PairingsFileTest, SaveCheckAndReplace) {
  ASSERT_TRUE(File().Save("a", L"Alpha", Testing::FilledKey(1)));
  ASSERT_TRUE(File().Save("b", L"Beta \"2\"", Testing::FilledKey(2)));
  EXPECT_EQ(Testing::ReadWholeFile(Path()), "\"a\" \"Alpha\" " + KeyToHex(Testing::FilledKey(1)) +
                                                "\n\"b\" \"Beta \\\"2\\\"\" " +
                                                KeyToHex(Testing::FilledKey(2)) + "\n");

  PairingsFile reopened(WideFromPath(Path()));
  EXPECT_EQ(reopened.Check("a", Testing::FilledKey(1)), Result::kTrusted);
  EXPECT_EQ(reopened.Check("a", Testing::FilledKey(2)), Result::kIdentityChanged);
  EXPECT_EQ(reopened.Check("c", Testing::FilledKey(1)), Result::kUnknown);
  EXPECT_EQ(reopened.Check("A", Testing::FilledKey(1)), Result::kUnknown)
      << "ids compare byte for byte";

  ASSERT_TRUE(reopened.Save("a", L"Alpha 2", Testing::FilledKey(3)));
  const PairingsText records = ParsePairings(Testing::ReadWholeFile(Path()));
  ASSERT_EQ(records.records.size(), 2u);
  EXPECT_EQ(records.records[0].id, "b");
  EXPECT_EQ(records.records[1], (PairingRecord{"a", "Alpha 2", KeyToHex(Testing::FilledKey(3))}))
      << "the re-saved device moves to the end";
  EXPECT_EQ(reopened.Check("a", Testing::FilledKey(3)), Result::kTrusted);
}

TEST_F(PairingsFileTest, RecordsWithUnreadableKeysArePassedOverAndKept) {
  const std::string odd = "\"a\" \"Old\" 1234\n\"a\" \"Upper\" " + std::string(64, 'F') +
                          "\n\"z\" \"Zed\" " + std::string(63, '0') + "x\n";
  ASSERT_TRUE(ReplaceStoredFile(Path(), odd));
  DeviceKey allFf{};
  allFf.fill(0xFF);
  EXPECT_EQ(File().Check("a", allFf), Result::kTrusted)
      << "the first record with a usable key decides";
  EXPECT_EQ(File().Check("z", Testing::FilledKey(0)), Result::kUnknown);

  ASSERT_TRUE(File().Save("b", L"Beta", Testing::FilledKey(2)));
  const PairingsText after = ParsePairings(Testing::ReadWholeFile(Path()));
  ASSERT_EQ(after.records.size(), 4u);
  EXPECT_EQ(after.records[0], (PairingRecord{"a", "Old", "1234"}));
  EXPECT_EQ(after.records[2], (PairingRecord{"z", "Zed", std::string(63, '0') + "x"}));
}

TEST_F(PairingsFileTest, TruncatedFileLosesNoReadableRecord) {
  ASSERT_TRUE(File().Save("a", L"Alpha", Testing::FilledKey(1)));
  ASSERT_TRUE(File().Save("b", L"Beta", Testing::FilledKey(2)));
  const std::string whole = Testing::ReadWholeFile(Path());
  // Cut inside b's name: a stays readable, b's remains are an unreadable tail.
  const std::string cut = whole.substr(0, whole.find("Beta") + 2);
  ASSERT_TRUE(ReplaceStoredFile(Path(), cut));
  EXPECT_EQ(File().Check("a", Testing::FilledKey(1)), Result::kTrusted);
  EXPECT_EQ(File().Check("b", Testing::FilledKey(2)), Result::kUnknown);

  ASSERT_TRUE(File().Save("c", L"Gamma", Testing::FilledKey(3)));
  EXPECT_EQ(File().Check("a", Testing::FilledKey(1)), Result::kTrusted);
  EXPECT_EQ(File().Check("c", Testing::FilledKey(3)), Result::kTrusted)
      << "the new record comes before the tail";
  const std::string after = Testing::ReadWholeFile(Path());
  EXPECT_EQ(after.substr(after.size() - (cut.size() - cut.find("\"b\""))),
            cut.substr(cut.find("\"b\"")))
      << "the unreadable remains are kept as they were";
}

TEST_F(PairingsFileTest, SaveReplacesTheFileInsteadOfRewritingIt) {
  ASSERT_TRUE(File().Save("a", L"Alpha", Testing::FilledKey(1)));
  const std::string before = Testing::ReadWholeFile(Path());
  // A second name for the same file: a rewrite in place would change what it shows, so a
  // crash in the middle of one would have damaged the only copy.
  const std::filesystem::path link = folder / "link.pairings";
  std::filesystem::create_hard_link(Path(), link);
  ASSERT_TRUE(File().Save("b", L"Beta", Testing::FilledKey(2)));
  EXPECT_EQ(Testing::ReadWholeFile(link), before);
  EXPECT_EQ(File().Check("b", Testing::FilledKey(2)), Result::kTrusted);
}

TEST_F(PairingsFileTest, UnreadableFileIsNotOverwritten) {
  std::filesystem::create_directories(Path());
  EXPECT_EQ(File().Check("a", Testing::FilledKey(1)), Result::kUnknown);
  EXPECT_FALSE(File().Save("a", L"Alpha", Testing::FilledKey(1)));
  EXPECT_TRUE(std::filesystem::is_directory(Path()));
}

}  // namespace
}  // namespace Quillbay::Components
