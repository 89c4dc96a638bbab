// The clipboard's file list: the CF_HDROP byte rules as a table on both builds, then reading and
// writing through every clipboard of the build (the in-memory one, and on the windows build the
// real one under Wine, written by another process).
#include "features/clipboard_file_list/clipboard_file_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/components/files/support/file_fixtures.h"
#include "tests/components/support/byte_text.h"
#include "tests/components/support/clipboard_rig.h"
#include "tests/components/support/scripted_clipboard.h"
#include "tests/network/support/captured_log.h"

namespace Quillbay::Components::Files {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Testing::RigFormat;

const std::string kDropEffect = "Preferred DropEffect";
const std::string kExclusion = "ExcludeClipboardContentFromMonitorProcessing";

void AppendU32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendUnits(Bytes& out, const std::u16string& units) {
  for (const char16_t unit : units) {
    out.push_back(static_cast<std::uint8_t>(unit));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
}

// A DROPFILES block: the header, padding up to `offset`, each entry with its NUL, and the
// empty entry that ends the list unless `terminated` is false.
Bytes Block(const std::vector<std::u16string>& entries, bool terminated = true,
            std::uint32_t offset = 20, std::uint32_t wide = 1) {
  Bytes block;
  AppendU32(block, offset);
  AppendU32(block, 0);
  AppendU32(block, 0);
  AppendU32(block, 0);
  AppendU32(block, wide);
  block.resize(std::max<std::size_t>(offset, block.size()), 0);
  for (const std::u16string& entry : entries) AppendUnits(block, entry + u'\0');
  if (terminated) AppendUnits(block, std::u16string(1, u'\0'));
  return block;
}

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::vector<std::u16string> NumberedPaths(std::size_t count) {
  std::vector<std::u16string> paths;
  for (std::size_t i = 0; i < count; ++i) paths.push_back(Ascii("C:\\f\\" + std::to_string(i)));
  return paths;
}

std::vector<std::wstring> Widened(const std::vector<std::u16string>& paths) {
  std::vector<std::wstring> wide;
  for (const std::u16string& path : paths) wide.emplace_back(path.begin(), path.end());
  return wide;
}

Bytes Effect(std::uint32_t value) {
  Bytes bytes;
  AppendU32(bytes, value);
  return bytes;
}

TEST(FileListBlockTest, ReadsOrRefusesEachBlockWithTheCodeAndTextOfItsFault) {
  struct Case {
    std::string why;
    Bytes block;
    std::vector<std::wstring> paths;  // When it reads.
    std::uint16_t code;               // When it fails; 0 when it reads.
    std::string message;
  };
  const auto reads = [](std::string why, Bytes block, std::vector<std::wstring> paths) {
    return Case{std::move(why), std::move(block), std::move(paths), 0, ""};
  };
  const auto fails = [](std::string why, Bytes block, std::uint16_t code, std::string message) {
    return Case{std::move(why), std::move(block), {}, code, std::move(message)};
  };
  const std::u16string longest(32767, u'a');
  Bytes oddOffset = Block({u"C:\\a"}, true, 22);
  oddOffset[0] = 21;
  Bytes slack = Block({u"C:\\a"});
  slack.resize(slack.size() + 7, 0xCD);
  Bytes unterminatedPath = Block({}, false);
  AppendUnits(unterminatedPath, u"C:\\a");
  Bytes shortList = Block({}, false);
  shortList.resize(22, 0);
  Bytes oversized = Block({u"C:\\a"});
  oversized.resize(0x1000001, 0);
  const std::string bounded = "CF_HDROP requires a bounded UTF-16 path list";
  const std::vector<Case> cases = {
      reads("1,024 paths, the most a list may hold", Block(NumberedPaths(1024)),
            Widened(NumberedPaths(1024))),
      fails("1,025 paths", Block(NumberedPaths(1025)), 13, "invalid clipboard path list"),
      reads("an empty list (its one entry empty, the block ending in two NULs)", Block({u""}), {}),
      reads("a path of 32,767 units", Block({longest}), {std::wstring(32767, L'a')}),
      fails("a path of 32,768 units", Block({longest + u"a"}), 13, "invalid clipboard path list"),
      reads("a surrogate pair is one character", Block({u"C:\\\xD83D\xDE00"}), {L"C:\\\U0001F600"}),
      reads("a list offset past the header", Block({u"C:\\x"}, true, 24), {L"C:\\x"}),
      reads("slack after the list", slack, {L"C:\\a"}),
      fails("no empty entry after the last path", Block({u"C:\\a", u"C:\\b"}, false), 5,
            "clipboard path list not double terminated"),
      fails("the last path without its NUL", unterminatedPath, 13, "invalid clipboard path list"),
      fails("an ANSI list", Block({u"C:\\a"}, true, 20, 0), 5, bounded),
      fails("an odd list offset", oddOffset, 5, bounded),
      fails("a list offset inside the header", Block({u"C:\\a"}, true, 18), 5, bounded),
      fails("a list offset past the size minus 4", shortList, 5, bounded),
      fails("a lone high surrogate", Block({u"C:\\\xD83D"}), 5, "invalid Unicode clipboard path"),
      fails("a lone low surrogate", Block({u"C:\\\xDE00x"}), 5, "invalid Unicode clipboard path"),
      fails("19 bytes", Bytes(19, 0), 13, "clipboard path list size invalid"),
      fails("16,777,217 bytes", oversized, 13, "clipboard path list size invalid"),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Result<std::vector<std::wstring>> parsed = ParseFileListBlock(c.block);
    if (c.code == 0) {
      if (Succeeded(parsed)) {
        EXPECT_EQ(*parsed.value, c.paths);
      }
    } else {
      ExpectError(parsed, c.code, c.message);
    }
  }
}

TEST(FileListBlockTest, OnlyTheMoveBitOfAFullDropEffectMeansCut) {
  struct Case {
    std::optional<Bytes> effect;
    bool cut;
    const char* why;
  };
  const Case cases[] = {
      {Effect(2), true, "move"},
      {Effect(3), true, "copy or move"},
      {Effect(1), false, "copy"},
      {Effect(5), false, "copy and link"},
      {std::nullopt, false, "no drop effect"},
      {Bytes{2, 0, 0}, false, "three bytes are no DWORD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(DropEffectIsCut(c.effect), c.cut);
  }
}

TEST(FileListBlockTest, TheMarkerBlockIsTwentyFourBytesAndTwoPerUnitAndReadsBack) {
  const std::wstring paths[] = {L"C:\\Temp\\QuillbayClipboard\\QuillbayClipboard.transfer",
                                L"C:\\\U0001F600\\x", std::wstring(32767, L'p')};
  const std::size_t units[] = {52, 7, 32767};
  for (std::size_t i = 0; i < std::size(paths); ++i) {
    SCOPED_TRACE(i);
    const Bytes block = BuildFileListBlock(paths[i]);
    EXPECT_EQ(block.size(), 2 * units[i] + 24);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 20), Block({}, false));
    const Result<std::vector<std::wstring>> parsed = ParseFileListBlock(block);
    if (Succeeded(parsed)) {
      EXPECT_EQ(*parsed.value, std::vector<std::wstring>{paths[i]});
    }
  }
}

// A user's selection as Explorer lists it: every path in order, one block.
TEST(FileListBlockTest, ASelectionOfPathsIsOneBlockInOrderThatReadsBack) {
  const std::vector<std::wstring> paths = {L"C:\\b.txt", L"C:\\a\\\u00E9t\u00E9",
                                           L"C:\\\U0001F600"};
  const Bytes block = BuildFileListBlock(paths);
  EXPECT_EQ(block, Block({u"C:\\b.txt", u"C:\\a\\\x00E9t\x00E9", u"C:\\\xD83D\xDE00"}));
  const Result<std::vector<std::wstring>> parsed = ParseFileListBlock(block);
  if (Succeeded(parsed)) {
    EXPECT_EQ(*parsed.value, paths);
  }
  EXPECT_EQ(BuildFileListBlock(std::vector<std::wstring>{}), Block({}));
}

class ClipboardFileListTest : public testing::TestWithParam<Testing::ClipboardRigMaker> {
 protected:
  void SetUp() override {
    rig = GetParam().make();
    clipboard = rig->Clipboard();
  }

  RigFormat FileList(const std::vector<std::u16string>& paths) {
    return {"", kClipboardFileList, Block(paths)};
  }

  ClipboardFileList ReadList() {
    const Result<std::optional<ClipboardFileList>> read = ReadClipboardFileList(*clipboard);
    EXPECT_FALSE(read.error) << read.error->message;
    EXPECT_TRUE(read.value && *read.value) << "no list";
    return read.value && *read.value ? **read.value : ClipboardFileList{};
  }

  std::unique_ptr<Testing::ClipboardRig> rig;
  std::shared_ptr<SystemClipboard> clipboard;
};

TEST_P(ClipboardFileListTest, ReadsThePathsInOrderAndCutFromTheDropEffect) {
  struct Case {
    std::optional<std::uint32_t> effect;
    bool cut;
  };
  for (const Case c :
       {Case{2, true}, Case{3, true}, Case{1, false}, Case{5, false}, Case{std::nullopt, false}}) {
    SCOPED_TRACE(c.effect ? std::to_string(*c.effect) : "none");
    std::vector<RigFormat> formats = {FileList({u"C:\\b.txt", u"C:\\a\\\x00E9t\x00E9"})};
    if (c.effect) formats.push_back({kDropEffect, 0, Effect(*c.effect)});
    rig->CopyAsAnotherProgram(formats);
    const std::uint32_t sequence = clipboard->SequenceNumber();
    const ClipboardFileList list = ReadList();
    EXPECT_EQ(list.paths, (std::vector<std::wstring>{L"C:\\b.txt", L"C:\\a\\\u00E9t\u00E9"}));
    EXPECT_EQ(list.cut, c.cut);
    EXPECT_EQ(list.sequence, sequence);
  }
}

TEST_P(ClipboardFileListTest, PrivateContentGivesNoPathsAndSaysSo) {
  // Password managers mark a copy with the exclusion format, or with a history or cloud marker
  // holding 0; a marker holding 1 allows sharing.
  struct Case {
    std::string marker;
    std::uint32_t value;
    bool shared;
  };
  for (const Case& c :
       {Case{kExclusion, 0, false}, Case{"CanIncludeInClipboardHistory", 0, false},
        Case{"CanUploadToCloudClipboard", 0, false}, Case{"CanIncludeInClipboardHistory", 1, true},
        Case{"CanUploadToCloudClipboard", 1, true}}) {
    SCOPED_TRACE(c.marker + "=" + std::to_string(c.value));
    rig->CopyAsAnotherProgram({FileList({u"C:\\secret.txt"}), {c.marker, 0, Effect(c.value)}});
    Network::Testing::CapturedLog log;
    const ClipboardFileList list = ReadList();
    EXPECT_EQ(list.paths.size(), c.shared ? 1u : 0u);
    EXPECT_EQ(log.Text().find("[Clipboard][INFO] sync blocked: privacy exclusion marker or "
                              "unavailable privacy check") != std::string::npos,
              !c.shared);
  }
}

TEST_P(ClipboardFileListTest, NoFileListIsAnEmptyListAndAMalformedOneAnError) {
  rig->CopyAsAnotherProgram({{"", kClipboardUnicodeText, Bytes{'h', 0, 'i', 0, 0, 0}}});
  EXPECT_TRUE(ReadList().paths.empty());

  rig->CopyAsAnotherProgram({{"", kClipboardFileList, Block({u"C:\\a"}, true, 20, 0)}});
  ExpectError(ReadClipboardFileList(*clipboard), 5, "CF_HDROP requires a bounded UTF-16 path list");
}

TEST_P(ClipboardFileListTest, AClipboardHeldByAnotherProgramGivesNoListAndNoError) {
  rig->CopyAsAnotherProgram({FileList({u"C:\\a"})});
  rig->WhileHeldOpen([&] {
    const Result<std::optional<ClipboardFileList>> read = ReadClipboardFileList(*clipboard);
    EXPECT_FALSE(read.error);
    EXPECT_TRUE(read.value && !*read.value);
  });
}

TEST_P(ClipboardFileListTest, TheMarkerOfferReadsBackAsOneCopiedPathOfExactSize) {
  rig->CopyAsAnotherProgram({FileList({u"C:\\mine.txt"}), {kDropEffect, 0, Effect(2)}});
  const std::wstring marker = L"C:\\Temp\\QuillbayClipboard\\QuillbayClipboard.transfer";
  const std::uint32_t expected = clipboard->SequenceNumber();
  std::uint32_t newSequence = expected;
  ASSERT_TRUE(WriteMarkerOffer(*clipboard, rig->Window(), marker, expected, newSequence));
  EXPECT_NE(newSequence, expected);

  const ClipboardFileList list = ReadList();
  EXPECT_EQ(list.paths, std::vector<std::wstring>{marker});
  EXPECT_FALSE(list.cut);
  std::uint32_t error = 0;
  ASSERT_TRUE(clipboard->Open(nullptr, error));
  EXPECT_EQ(clipboard->DataSize(kClipboardFileList), 2 * marker.size() + 24);
  EXPECT_EQ(clipboard->CopyData(clipboard->RegisterFormat(kDropEffect), 64), Effect(1));
  clipboard->Close();
}

TEST_P(ClipboardFileListTest, ACopyAfterTheExpectedSequenceIsKeptAndNothingIsWritten) {
  const std::uint32_t expected = clipboard->SequenceNumber();
  rig->CopyAsAnotherProgram({FileList({u"C:\\users-own.txt"})});
  std::uint32_t newSequence = 7;
  EXPECT_FALSE(WriteMarkerOffer(*clipboard, rig->Window(), L"C:\\m", expected, newSequence));
  EXPECT_EQ(newSequence, 7u);
  EXPECT_EQ(ReadList().paths, std::vector<std::wstring>{L"C:\\users-own.txt"});
}

INSTANTIATE_TEST_SUITE_P(Clipboards, ClipboardFileListTest,
                         testing::ValuesIn(Testing::ClipboardRigs()),
                         [](const testing::TestParamInfo<Testing::ClipboardRigMaker>& info) {
                           return info.param.name;
                         });

// A copy that lands while the list is read (between the list and its drop effect) could pair
// one copy's list with another's effect: the read gives no list, to be tried again.
TEST(ClipboardFileListChangeTest, AClipboardChangedWhileReadGivesNoList) {
  auto memory = std::make_shared<MemoryClipboard>();
  Testing::ScriptedClipboard scripted(memory);
  int owner = 0;
  std::uint32_t error = 0;
  ASSERT_TRUE(memory->Open(&owner, error));
  ASSERT_TRUE(memory->Empty(error));
  std::unique_ptr<ClipboardBlock> block = memory->PrepareBlock(Block({u"C:\\a"}));
  ASSERT_TRUE(memory->SetData(kClipboardFileList, block, error));
  memory->Close();

  scripted.afterCopyData = [&] { scripted.BumpSequence(1); };
  const Result<std::optional<ClipboardFileList>> read = ReadClipboardFileList(scripted);
  EXPECT_FALSE(read.error);
  EXPECT_TRUE(read.value && !*read.value);
}

}  // namespace
}  // namespace Quillbay::Components::Files
