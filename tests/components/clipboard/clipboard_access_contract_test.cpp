// The contract of ClipboardAccess, run over every clipboard of the build: the in-memory one on
// both builds and the real one under Wine on the windows build, where "another program" is a
// second process.
#include <gtest/gtest.h>

#include <string>

#include "components/clipboard/clipboard_access.h"
#include "components/clipboard/clipboard_format_conversion.h"
#include "components/clipboard/image_conversion.h"
#include "tests/components/support/byte_text.h"
#include "tests/components/support/clipboard_rig.h"
#include "tests/components/support/test_images.h"
#include "tests/network/support/captured_log.h"

namespace Quillbay::Components {
namespace {

using Testing::Bytes;
using Testing::BytesOf;
using Testing::RigFormat;
using Kind = ClipboardPacket::Kind;
using Payload = ClipboardPacket::Payload;

const std::string kHtmlFormat = "HTML Format";
const std::string kRtfFormat = "Rich Text Format";
const std::string kExclusionFormat = "ExcludeClipboardContentFromMonitorProcessing";

Payload Text(std::string_view text) { return {Kind::kText, BytesOf(text), 0, 0}; }

RigFormat UnicodeText(std::string_view text) {
  return {"", kClipboardUnicodeText, *BlockFromTextPayload(Text(text))};
}
RigFormat Rtf(std::string_view rtf) {
  Bytes data = BytesOf(rtf);
  data.push_back(0);
  return {kRtfFormat, 0, data};
}
RigFormat Html(std::string_view html) {
  return {kHtmlFormat, 0, *HtmlBlockFromPayload({Kind::kHtml, BytesOf(html), 0, 0})};
}
std::string Wrapped(std::string_view fragment) {
  return "<html><body><!--StartFragment-->" + std::string(fragment) +
         "<!--EndFragment--></body></html>";
}

// 2 x 2, 24 bits, bottom-up, and the pixels it shows.
const Testing::TestDib kDib{
    40, 2, 2, 24, 0, {}, 0, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}};
const BgraImage kDibPixels =
    Testing::ImageOf(2, 2, {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504});

class ClipboardAccessContractTest : public testing::TestWithParam<Testing::ClipboardRigMaker> {
 protected:
  void SetUp() override {
    rig = GetParam().make();
    access = rig->NewAccess();
    ASSERT_TRUE(access->Start(rig->Window()));
  }

  std::uint8_t Read() { return access->Read(primary, plain, sequence); }

  std::uint8_t WriteNow(const Payload& payload, const Payload* companion = nullptr) {
    newSequence = 0;
    return access->Write(payload, companion, access->SequenceNumber(), &newSequence);
  }

  std::unique_ptr<Testing::ClipboardRig> rig;
  std::unique_ptr<ClipboardAccess> access;
  Payload primary;
  std::optional<Payload> plain;
  std::uint32_t sequence = 0;
  std::uint32_t newSequence = 0;
};

TEST_P(ClipboardAccessContractTest, HtmlWithItsCompanionReadsBackAsOwnContent) {
  const Payload html{Kind::kHtml, BytesOf("<b>x</b>"), 0, 0};
  const Payload companion = Text("x");
  const std::uint32_t before = access->SequenceNumber();
  ASSERT_EQ(WriteNow(html, &companion), ClipboardAccess::kWriteOk);
  EXPECT_NE(newSequence, before);
  const std::string error = access->LastWriteError();
  EXPECT_EQ(error.rfind("operation=SetClipboardData osFormat=", 0), 0u) << error;
  EXPECT_NE(error.find(" primaryWritten=1 winError=0 fallbackWritten=1 fallbackWinError=0"),
            std::string::npos)
      << error;

  ASSERT_EQ(Read(), ClipboardAccess::kReadOk);
  EXPECT_EQ(primary, (Payload{Kind::kHtml, BytesOf(Wrapped("<b>x</b>")), 0, 0}));
  EXPECT_EQ(plain, companion);
  EXPECT_TRUE(access->IsOwnContent());
}

TEST_P(ClipboardAccessContractTest, AnotherProgramsCopyArrivesAsAnUpdateAndIsNotOwn) {
  const Payload companion = Text("x");
  ASSERT_EQ(WriteNow({Kind::kHtml, BytesOf("<b>x</b>"), 0, 0}, &companion), 0);
  rig->ForgetUpdates();
  rig->CopyAsAnotherProgram({UnicodeText("from elsewhere")});
  EXPECT_TRUE(rig->UpdateArrives());
  ASSERT_EQ(Read(), ClipboardAccess::kReadOk);
  EXPECT_EQ(primary, Text("from elsewhere"));
  EXPECT_FALSE(plain);
  EXPECT_FALSE(access->IsOwnContent());
}

TEST_P(ClipboardAccessContractTest, AStaleExpectedSequenceWritesNothing) {
  const std::uint32_t stale = access->SequenceNumber();
  ASSERT_EQ(WriteNow(Text("kept")), ClipboardAccess::kWriteOk);
  const std::uint32_t current = access->SequenceNumber();
  std::uint32_t untouched = 12345;
  EXPECT_EQ(access->Write(Text("newer"), nullptr, stale, &untouched),
            ClipboardAccess::kWriteNewerLocal);
  EXPECT_EQ(untouched, 12345u);
  EXPECT_EQ(access->LastWriteError(), "");
  EXPECT_EQ(access->SequenceNumber(), current) << "the clipboard was not emptied";
  ASSERT_EQ(Read(), ClipboardAccess::kReadOk);
  EXPECT_EQ(primary, Text("kept"));
  EXPECT_TRUE(access->IsOwnContent());
}

TEST_P(ClipboardAccessContractTest, TheExclusionMarkerStopsTheRead) {
  rig->CopyAsAnotherProgram({UnicodeText("secret"), {kExclusionFormat, 0, {1}}});
  Network::Testing::CapturedLog log;
  primary = Text("untouched");
  EXPECT_EQ(Read(), ClipboardAccess::kReadNothing);
  EXPECT_EQ(primary, Text("untouched"));
  EXPECT_NE(log.Text().find("[Clipboard][INFO] sync blocked: privacy exclusion marker or "
                            "unavailable privacy check"),
            std::string::npos);
}

// Password managers mark a copy with "CanIncludeInClipboardHistory" and
// "CanUploadToCloudClipboard" set to the DWORD 0: such content stays on this computer, as
// with the exclusion marker. A marker set to 1 allows it.
TEST_P(ClipboardAccessContractTest, ThePrivacyMarkersAtZeroStopTheRead) {
  const std::string kHistory = "CanIncludeInClipboardHistory";
  const std::string kCloud = "CanUploadToCloudClipboard";
  struct Case {
    const char* name;
    std::vector<RigFormat> markers;
    bool shared;
  };
  const Case cases[] = {
      {"history 0", {{kHistory, 0, {0, 0, 0, 0}}}, false},
      {"cloud 0", {{kCloud, 0, {0, 0, 0, 0}}}, false},
      {"history 1, cloud 0", {{kHistory, 0, {1, 0, 0, 0}}, {kCloud, 0, {0, 0, 0, 0}}}, false},
      {"a marker too short to hold its DWORD", {{kCloud, 0, {1}}}, false},
      {"both 1", {{kHistory, 0, {1, 0, 0, 0}}, {kCloud, 0, {1, 0, 0, 0}}}, true},
      {"no marker", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RigFormat> copy = {UnicodeText("password")};
    copy.insert(copy.end(), c.markers.begin(), c.markers.end());
    rig->CopyAsAnotherProgram(copy);
    Network::Testing::CapturedLog log;
    primary = Text("untouched");
    EXPECT_EQ(Read(), c.shared ? ClipboardAccess::kReadOk : ClipboardAccess::kReadNothing);
    EXPECT_EQ(primary, c.shared ? Text("password") : Text("untouched"));
    EXPECT_EQ(log.Text().find("[Clipboard][INFO] sync blocked: privacy exclusion marker or "
                              "unavailable privacy check") != std::string::npos,
              !c.shared);
  }
}

TEST_P(ClipboardAccessContractTest, AFileListIsLeftToTheFileTransfer) {
  rig->CopyAsAnotherProgram({UnicodeText("C:\\a.txt"), {"", kClipboardFileList, Bytes(24, 1)}});
  EXPECT_EQ(Read(), ClipboardAccess::kReadNothing);
}

TEST_P(ClipboardAccessContractTest, ADibFromAnotherProgramArrivesAsPngWithItsPixels) {
  rig->CopyAsAnotherProgram({{"", kClipboardDib, Testing::BuildDib(kDib)}});
  ASSERT_EQ(Read(), ClipboardAccess::kReadOk);
  ASSERT_EQ(primary.kind, Kind::kPng);
  EXPECT_EQ(DecodeImageToBgra(primary.data, true), kDibPixels);
  EXPECT_FALSE(plain);
  EXPECT_FALSE(access->IsOwnContent());
}

TEST_P(ClipboardAccessContractTest, TheFirstRichFormatListedWinsWithTheTextBesideIt) {
  rig->CopyAsAnotherProgram({UnicodeText("plain"), Rtf("{\\rtf1 r}"), Html("<i>h</i>")});
  ASSERT_EQ(Read(), ClipboardAccess::kReadOk);
  EXPECT_EQ(primary, (Payload{Kind::kRtf, BytesOf("{\\rtf1 r}"), 0, 0}));
  EXPECT_EQ(plain, Text("plain"));

  rig->CopyAsAnotherProgram({Html("<i>h</i>"), Rtf("{\\rtf1 r}"), UnicodeText("plain")});
  ASSERT_EQ(Read(), ClipboardAccess::kReadOk);
  EXPECT_EQ(primary, (Payload{Kind::kHtml, BytesOf(Wrapped("<i>h</i>")), 0, 0}));
  EXPECT_EQ(plain, Text("plain"));
}

TEST_P(ClipboardAccessContractTest, ARichFormatThatDoesNotConvertGivesWay) {
  rig->CopyAsAnotherProgram({Rtf("not rich text"), Html("<i>h</i>"), UnicodeText("plain")});
  ASSERT_EQ(Read(), ClipboardAccess::kReadOk);
  EXPECT_EQ(primary.kind, Kind::kHtml);
  EXPECT_EQ(plain, Text("plain"));

  // With no valid rich format the text itself is the copy, not lost for want of a companion.
  rig->CopyAsAnotherProgram({Rtf("not rich text"), UnicodeText("plain")});
  ASSERT_EQ(Read(), ClipboardAccess::kReadOk);
  EXPECT_EQ(primary, Text("plain"));
  EXPECT_FALSE(plain);
}

TEST_P(ClipboardAccessContractTest, TextBesideAnImageWins) {
  rig->CopyAsAnotherProgram({{"", kClipboardDib, Testing::BuildDib(kDib)}, UnicodeText("caption")});
  ASSERT_EQ(Read(), ClipboardAccess::kReadOk);
  EXPECT_EQ(primary, Text("caption"));
}

TEST_P(ClipboardAccessContractTest, AClipboardHeldOpenElsewhereIsBusy) {
  rig->WhileHeldOpen([&] {
    sequence = 777;
    EXPECT_EQ(Read(), ClipboardAccess::kReadBusy);
    EXPECT_EQ(sequence, 777u);
    EXPECT_EQ(WriteNow(Text("later")), ClipboardAccess::kWriteBusy);
  });
  const std::string error = access->LastWriteError();
  const std::string prefix = "operation=OpenClipboard winError=";
  ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
  EXPECT_GT(error.size(), prefix.size());
  EXPECT_EQ(error.find_first_not_of("0123456789", prefix.size()), std::string::npos) << error;
}

TEST_P(ClipboardAccessContractTest, EveryKindReadsBackAsOwnContent) {
  const Bytes png = *EncodeBgraToPng(kDibPixels);
  struct Case {
    const char* name;
    Payload written;
    Kind readKind;
  } cases[] = {
      {"text", Text("t\xC3\xA9xt"), Kind::kText},
      {"empty text", Text(""), Kind::kText},
      {"rtf", {Kind::kRtf, BytesOf("{\\rtf1 hi}"), 0, 0}, Kind::kRtf},
      {"html document", {Kind::kHtml, BytesOf("<html><p>a</p></html>"), 0, 0}, Kind::kHtml},
      {"dib", {Kind::kDib, Testing::BuildDib(kDib), 0, 0}, Kind::kPng},
      {"png", {Kind::kPng, png, 0, 0}, Kind::kPng},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(WriteNow(c.written), ClipboardAccess::kWriteOk) << access->LastWriteError();
    ASSERT_EQ(Read(), ClipboardAccess::kReadOk);
    EXPECT_TRUE(access->IsOwnContent());
    ASSERT_EQ(primary.kind, c.readKind);
    if (c.readKind == Kind::kPng) {
      EXPECT_EQ(DecodeImageToBgra(primary.data, true), kDibPixels);
    } else {
      EXPECT_EQ(primary.data, c.written.data);
    }
  }
}

TEST_P(ClipboardAccessContractTest, AnInvalidPayloadTouchesNothing) {
  const std::uint32_t before = access->SequenceNumber();
  EXPECT_EQ(WriteNow({Kind::kRtf, BytesOf("plain words"), 0, 0}),
            ClipboardAccess::kWriteUnsupported);
  EXPECT_EQ(WriteNow({Kind::kNone, BytesOf("x"), 0, 0}), ClipboardAccess::kWriteUnsupported);
  EXPECT_EQ(access->LastWriteError(), "");
  EXPECT_EQ(access->SequenceNumber(), before);
}

TEST_P(ClipboardAccessContractTest, StartAndStopForgetWhatWasWritten) {
  ASSERT_EQ(WriteNow(Text("mine")), ClipboardAccess::kWriteOk);
  ASSERT_TRUE(access->Start(rig->Window()));
  ASSERT_EQ(Read(), ClipboardAccess::kReadOk);
  EXPECT_FALSE(access->IsOwnContent());
  EXPECT_FALSE(access->Start(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Clipboards, ClipboardAccessContractTest,
                         testing::ValuesIn(Testing::ClipboardRigs()),
                         [](const testing::TestParamInfo<Testing::ClipboardRigMaker>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace Quillbay::Components
