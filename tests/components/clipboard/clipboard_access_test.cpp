// What the contract tests cannot make the real clipboard do: SetClipboardData failing, and the
// sequence number moving in the middle of a read. Over the in-memory clipboard, on both builds.
#include "components/clipboard/clipboard_access.h"

#include <gtest/gtest.h>

#include "components/clipboard/memory_clipboard.h"
#include "tests/components/support/byte_text.h"
#include "tests/components/support/scripted_clipboard.h"
#include "tests/network/support/captured_log.h"

namespace Quillbay::Components {
namespace {

using Testing::BytesOf;
using Bytes = std::vector<std::uint8_t>;
using Kind = ClipboardPacket::Kind;
using Payload = ClipboardPacket::Payload;

class ClipboardAccessTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(access->Start(&window)); }

  std::uint8_t WriteHtmlWithCompanion() {
    std::uint32_t newSequence = 0;
    return access->Write(html, &companion, access->SequenceNumber(), &newSequence);
  }

  std::uint8_t Read() { return access->Read(primary, plain, sequence); }

  int window = 0;
  const std::shared_ptr<MemoryClipboard> memory = std::make_shared<MemoryClipboard>();
  const std::shared_ptr<Testing::ScriptedClipboard> scripted =
      std::make_shared<Testing::ScriptedClipboard>(memory);
  const std::unique_ptr<ClipboardAccess> access = CreateClipboardAccess(scripted);
  const Payload html{Kind::kHtml, BytesOf("<html>h</html>"), 0, 0};
  const Payload companion{Kind::kText, BytesOf("h"), 0, 0};
  Payload primary;
  std::optional<Payload> plain;
  std::uint32_t sequence = 0;
};

TEST_F(ClipboardAccessTest, WhenOnlyTheCompanionIsSetItReadsBackAsOwnPrimary) {
  const ClipboardFormat htmlFormat = memory->RegisterFormat("HTML Format");
  memory->FailNextSetDataForTesting(htmlFormat, 1234);
  EXPECT_EQ(WriteHtmlWithCompanion(), ClipboardAccess::kWriteFailed);
  EXPECT_EQ(access->LastWriteError(),
            "operation=SetClipboardData osFormat=" + std::to_string(htmlFormat) +
                " primaryWritten=0 winError=1234 fallbackWritten=1 "
                "fallbackWinError=0");
  ASSERT_EQ(Read(), ClipboardAccess::kReadOk);
  EXPECT_EQ(primary, companion);
  EXPECT_FALSE(plain);
  EXPECT_TRUE(access->IsOwnContent());
}

TEST_F(ClipboardAccessTest, AFailedCompanionIsLoggedAndThePrimaryStandsAlone) {
  memory->FailNextSetDataForTesting(kClipboardUnicodeText, 99);
  Network::Testing::CapturedLog log;
  EXPECT_EQ(WriteHtmlWithCompanion(), ClipboardAccess::kWriteOk);
  const std::string expected =
      "[Clipboard][ERROR] plain fallback write failed operation=SetClipboardData osFormat=" +
      std::to_string(memory->RegisterFormat("HTML Format")) +
      " primaryWritten=1 winError=0 fallbackWritten=0 fallbackWinError=99";
  EXPECT_NE(log.Text().find(expected), std::string::npos);
  ASSERT_EQ(Read(), ClipboardAccess::kReadOk);
  EXPECT_EQ(primary, html);
  EXPECT_FALSE(plain);
  EXPECT_TRUE(access->IsOwnContent());
}

TEST_F(ClipboardAccessTest, AChangeDuringTheReadEndsIt) {
  ASSERT_EQ(WriteHtmlWithCompanion(), ClipboardAccess::kWriteOk);
  scripted->afterCopyData = [&] { scripted->BumpSequence(1); };
  EXPECT_EQ(Read(), ClipboardAccess::kReadChanged);
  EXPECT_FALSE(plain);
}

TEST_F(ClipboardAccessTest, EqualBytesFromAnotherWindowAreNotOwnContent) {
  ASSERT_EQ(WriteHtmlWithCompanion(), ClipboardAccess::kWriteOk);
  int otherWindow = 0;
  const std::unique_ptr<ClipboardAccess> other = CreateClipboardAccess(memory);
  ASSERT_TRUE(other->Start(&otherWindow));
  std::uint32_t newSequence = 0;
  ASSERT_EQ(other->Write(html, &companion, other->SequenceNumber(), &newSequence),
            ClipboardAccess::kWriteOk);
  ASSERT_EQ(Read(), ClipboardAccess::kReadOk);
  EXPECT_EQ(primary, html);
  EXPECT_FALSE(access->IsOwnContent());
}

}  // namespace
}  // namespace Quillbay::Components
