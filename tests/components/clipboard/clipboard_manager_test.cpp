// The clipboard manager over the real access and the in-memory clipboard, with a scripted
// clock, once with the sequence numbers Windows gives and once with Wine's (two more at every
// close after a change), so nothing depends on which of the two the system does.
#include "components/clipboard/clipboard_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "components/clipboard/clipboard_format_conversion.h"
#include "components/clipboard/clipboard_payload_rules.h"
#include "components/clipboard/image_conversion.h"
#include "tests/components/support/byte_text.h"
#include "tests/components/support/scripted_clipboard.h"
#include "tests/components/support/test_images.h"

namespace Quillbay::Components {
namespace {

using Testing::BytesOf;
using Bytes = std::vector<std::uint8_t>;
using Kind = ClipboardPacket::Kind;
using Payload = ClipboardPacket::Payload;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kStart = 1000 * kSecond;

Payload Text(std::string_view text) { return {Kind::kText, BytesOf(text), 0, 0}; }
Payload Remote(Kind kind, std::string_view data, std::uint64_t session, std::uint32_t sequence) {
  return {kind, BytesOf(data), session, sequence};
}

enum class SequenceStyle { kWindows, kWine };

const char* NameOf(SequenceStyle style) {
  return style == SequenceStyle::kWindows ? "Windows" : "Wine";
}
void PrintTo(SequenceStyle style, std::ostream* out) { *out << NameOf(style); }

class ClipboardManagerTest : public testing::TestWithParam<SequenceStyle> {
 protected:
  void SetUp() override {
    scripted->closeBumpsSequence = GetParam() == SequenceStyle::kWine;
    ASSERT_TRUE(manager.Start(
        &window, scripted->SequenceNumber(), [this](const Payload& p) { sent.push_back(p); },
        [this] { return active; }, [this](Kind kind) { applied.push_back(kind); },
        [this](Payload&& image) { decoded.push_back(std::move(image)); }));
  }

  // Another program copies text, as the user would.
  void UserCopies(std::string_view text) {
    std::uint32_t error = 0;
    ASSERT_TRUE(scripted->Open(&otherProgram, error));
    ASSERT_TRUE(scripted->Empty(error));
    std::unique_ptr<ClipboardBlock> block =
        scripted->PrepareBlock(*BlockFromTextPayload(Text(text)));
    ASSERT_TRUE(scripted->SetData(kClipboardUnicodeText, block, error));
    scripted->Close();
  }

  // What a paste would get now.
  std::optional<Payload> Shown() {
    Payload primary;
    std::optional<Payload> plain;
    std::uint32_t sequence = 0;
    if (reader->Read(primary, plain, sequence) != ClipboardAccess::kReadOk) return std::nullopt;
    return primary;
  }

  void Arrives(Payload payload, std::int64_t at, std::optional<Payload> companion = {}) {
    manager.WriteRemotePayload(std::move(payload), scripted->SequenceNumber(), at,
                               std::move(companion));
  }

  std::size_t LinesWith(std::string_view text) const {
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const auto& line) {
      return line.first.find(text) != std::string::npos;
    }));
  }

  // Another program copies an image as a "PNG" block.
  void UserCopiesPng(const Bytes& png) {
    std::uint32_t error = 0;
    ASSERT_TRUE(scripted->Open(&otherProgram, error));
    ASSERT_TRUE(scripted->Empty(error));
    std::unique_ptr<ClipboardBlock> block = scripted->PrepareBlock(png);
    ASSERT_TRUE(scripted->SetData(scripted->RegisterFormat("PNG"), block, error));
    scripted->Close();
  }

  // The image jobs the manager handed over since the last call, run here, as the worker would.
  std::size_t RunJobs() {
    std::deque<std::function<void()>> taken;
    taken.swap(jobs);
    for (std::function<void()>& job : taken) job();
    return taken.size();
  }

  // With it set, image jobs wait in `jobs` for RunJobs; otherwise they run at once.
  bool queueJobs = false;
  std::deque<std::function<void()>> jobs;
  int window = 0;
  int otherProgram = 0;
  bool active = true;
  std::vector<Payload> sent;
  std::vector<Kind> applied;
  std::vector<Payload> decoded;  // Peers' images handed on for the other peers.
  std::vector<std::pair<std::string, Network::LogLevel>> log;
  const std::shared_ptr<MemoryClipboard> memory = std::make_shared<MemoryClipboard>();
  const std::shared_ptr<Testing::ScriptedClipboard> scripted =
      std::make_shared<Testing::ScriptedClipboard>(memory);
  const std::unique_ptr<ClipboardAccess> reader = CreateClipboardAccess(memory);
  ClipboardManager manager{CreateClipboardAccess(scripted),
                           [this](const std::string& message, Network::LogLevel level) {
                             log.emplace_back(message, level);
                           },
                           [this](std::function<void()> job) {
                             if (queueJobs) {
                               jobs.push_back(std::move(job));
                             } else {
                               job();
                             }
                           }};
};

TEST_P(ClipboardManagerTest, AWriteIsMadeUntilExactlyTwoSecondsAfterArrival) {
  Arrives(Remote(Kind::kText, "on time", 7, 1), kStart);
  manager.ProcessPendingWrite(kStart + 2 * kSecond);
  EXPECT_EQ(Shown(), Text("on time"));
  EXPECT_EQ(applied, std::vector<Kind>{Kind::kText});

  const std::uint32_t before = scripted->SequenceNumber();
  Arrives(Remote(Kind::kText, "too late", 7, 2), kStart);
  manager.ProcessPendingWrite(kStart + 2 * kSecond + 1);
  EXPECT_EQ(Shown(), Text("on time"));
  EXPECT_EQ(applied.size(), 1u);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), std::make_pair("remote clipboard write result=expired format=TEXT "
                                       "dataBytes=8 expectedSequence=" +
                                           std::to_string(before) +
                                           " fallbackBytes=0 reason=write_deadline_exceeded",
                                       Network::kLogWarning));
  EXPECT_TRUE(sent.empty());
}

TEST_P(ClipboardManagerTest, ANewerLocalCopyWinsOverAPendingRemoteOne) {
  Arrives(Remote(Kind::kText, "remote", 7, 1), kStart);
  UserCopies("newer");
  manager.OnClipboardUpdate();
  EXPECT_EQ(sent, std::vector<Payload>{Text("newer")});
  EXPECT_EQ(LinesWith("remote clipboard write result=skipped_newer_local format=TEXT dataBytes=6 "
                      "expectedSequence="),
            1u);
  manager.ProcessPendingWrite(kStart + kSecond / 20);
  EXPECT_EQ(Shown(), Text("newer"));
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_TRUE(applied.empty());
}

TEST_P(ClipboardManagerTest, TheEchoOfItsOwnWriteSendsNothing) {
  Arrives(Remote(Kind::kText, "remote", 7, 1), kStart);
  manager.ProcessPendingWrite(kStart);
  ASSERT_EQ(Shown(), Text("remote"));
  manager.OnClipboardUpdate();  // The WM_CLIPBOARDUPDATE the write caused.
  manager.ProcessPendingWrite(kStart + kSecond / 20);
  // Something else moves the sequence number while the clipboard still shows our write.
  scripted->BumpSequence(3);
  manager.OnClipboardUpdate();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(LinesWith("own clipboard update suppressed sequence=" +
                      std::to_string(scripted->SequenceNumber())),
            1u);

  UserCopies("local");  // The watch still works.
  manager.OnClipboardUpdate();
  EXPECT_EQ(sent, std::vector<Payload>{Text("local")});
}

TEST_P(ClipboardManagerTest, ABusyClipboardIsRetriedEveryTickAndLoggedOnce) {
  std::uint32_t error = 0;
  ASSERT_TRUE(memory->Open(&otherProgram, error));  // Another program holds it open.
  EXPECT_FALSE(manager.HasWork());
  Arrives(Remote(Kind::kText, "remote", 7, 1), kStart);
  for (int tick = 0; tick < 5; ++tick) {
    manager.ProcessPendingWrite(kStart + tick * kSecond / 20);
    EXPECT_TRUE(manager.HasWork()) << "a write that waits keeps the ticks coming";
  }
  EXPECT_EQ(LinesWith("remote clipboard write result=busy_waiting format=TEXT dataBytes=6 "
                      "expectedSequence="),
            1u);
  EXPECT_EQ(LinesWith(" fallbackBytes=0 operation=OpenClipboard winError=5"), 1u);
  memory->Close();
  manager.ProcessPendingWrite(kStart + kSecond);
  EXPECT_EQ(Shown(), Text("remote"));
  EXPECT_EQ(LinesWith("remote clipboard write result=ok"), 1u);
  EXPECT_EQ(applied, std::vector<Kind>{Kind::kText});
  manager.OnClipboardUpdate();  // The echo of its own write, taken in.
  EXPECT_FALSE(manager.HasWork());
}

TEST_P(ClipboardManagerTest, ABusyClipboardUntilTheDeadlineExpiresTheWriteAndTheSync) {
  std::uint32_t error = 0;
  ASSERT_TRUE(memory->Open(&otherProgram, error));
  Arrives(Remote(Kind::kText, "remote", 7, 1), kStart);
  manager.RequestExplicitSync(kStart);
  manager.ProcessPendingWrite(kStart + 2 * kSecond);
  EXPECT_TRUE(manager.HasWork()) << "a write and a sync wait for their deadline";
  manager.ProcessPendingWrite(kStart + 2 * kSecond + 1);
  EXPECT_FALSE(manager.HasWork()) << "nothing is left once the deadline passed";
  memory->Close();
  manager.ProcessPendingWrite(kStart + 3 * kSecond);
  EXPECT_EQ(LinesWith("result=expired"), 1u);
  EXPECT_EQ(LinesWith("explicit clipboard sync expired while reading clipboard"), 1u);
  EXPECT_EQ(LinesWith("result=ok"), 0u);
  EXPECT_TRUE(applied.empty());
  EXPECT_TRUE(sent.empty());
}

TEST_P(ClipboardManagerTest, TextThenItsRichFormGiveOneNotification) {
  struct Case {
    const char* name;
    Kind kind;
    std::uint64_t session;
    std::uint32_t sequence;
    std::int64_t after;
    std::size_t notifications;
  } cases[] = {
      {"HTML, next sequence, same session, within 2 s", Kind::kHtml, 7, 101, kSecond, 1},
      {"RTF exactly 2 s later", Kind::kRtf, 7, 101, 2 * kSecond, 1},
      {"HTML 2 s and 1 ns later", Kind::kHtml, 7, 101, 2 * kSecond + 1, 2},
      {"HTML from another session", Kind::kHtml, 8, 101, kSecond, 2},
      {"HTML after a gap in the sequence", Kind::kHtml, 7, 102, kSecond, 2},
      {"another text", Kind::kText, 7, 101, kSecond, 2},
  };
  std::int64_t now = kStart;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    applied.clear();
    Arrives(Remote(Kind::kText, "words", 7, 100), now);
    manager.ProcessPendingWrite(now);
    const std::string_view rich = c.kind == Kind::kRtf ? "{\\rtf1 words}" : "<b>words</b>";
    Arrives(Remote(c.kind, c.kind == Kind::kText ? "more" : rich, c.session, c.sequence),
            now + c.after, Remote(Kind::kText, "words", c.session, c.sequence));
    manager.ProcessPendingWrite(now + c.after);
    EXPECT_EQ(applied.size(), c.notifications);
    EXPECT_EQ(Shown()->kind, c.kind);
    now += 10 * kSecond;
  }
  // An image after the text and its HTML is a new item.
  applied.clear();
  Arrives(Remote(Kind::kText, "words", 7, 200), now);
  manager.ProcessPendingWrite(now);
  Arrives(Remote(Kind::kHtml, "<b>words</b>", 7, 201), now);
  manager.ProcessPendingWrite(now);
  Payload image{Kind::kPng, *EncodeBgraToPng(Testing::ImageOf(1, 1, {0xFF102030})), 7, 202};
  Arrives(image, now);
  manager.ProcessPendingWrite(now);
  EXPECT_EQ(applied, (std::vector<Kind>{Kind::kText, Kind::kPng}));
}

TEST_P(ClipboardManagerTest, APayloadThatArrivedBeforeOurLastWriteMayStillReplaceIt) {
  const std::uint32_t atArrival = scripted->SequenceNumber();
  Arrives(Remote(Kind::kText, "first", 7, 1), kStart);
  manager.ProcessPendingWrite(kStart);
  manager.WriteRemotePayload(Remote(Kind::kText, "second", 8, 1), atArrival, kStart, {});
  manager.ProcessPendingWrite(kStart + kSecond / 20);
  EXPECT_EQ(Shown(), Text("second"));
  EXPECT_TRUE(sent.empty());
}

TEST_P(ClipboardManagerTest, AnExplicitSyncSendsWhatThePeersGaveUsButNotExcludedContent) {
  Arrives(Remote(Kind::kText, "from a peer", 7, 1), kStart);
  manager.ProcessPendingWrite(kStart);
  manager.RequestExplicitSync(kStart);
  manager.ProcessPendingWrite(kStart + kSecond / 20);
  EXPECT_EQ(sent, std::vector<Payload>{Text("from a peer")});

  std::uint32_t error = 0;
  ASSERT_TRUE(scripted->Open(&otherProgram, error));
  ASSERT_TRUE(scripted->Empty(error));
  std::unique_ptr<ClipboardBlock> marker = scripted->PrepareBlock({1});
  ASSERT_TRUE(scripted->SetData(
      scripted->RegisterFormat("ExcludeClipboardContentFromMonitorProcessing"), marker, error));
  scripted->Close();
  manager.OnClipboardUpdate();
  manager.RequestExplicitSync(kStart + kSecond);
  manager.ProcessPendingWrite(kStart + kSecond);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(LinesWith("explicit clipboard sync result=unsupported_or_failed sequence=" +
                      std::to_string(scripted->SequenceNumber())),
            1u);
}

TEST_P(ClipboardManagerTest, EveryDroppedWriteIsLoggedWithItsReason) {
  Arrives(Remote(Kind::kText, "one", 7, 1), kStart);
  Arrives(Remote(Kind::kText, "two", 7, 2), kStart);
  EXPECT_EQ(LinesWith("remote clipboard write result=superseded_by_remote format=TEXT dataBytes=3"),
            1u);
  active = false;
  manager.ProcessPendingWrite(kStart);
  EXPECT_EQ(LinesWith("remote clipboard write result=skipped_inactive format=TEXT dataBytes=3"),
            1u);
  active = true;
  Arrives(Remote(Kind::kHtml, "<p>three</p>", 7, 3), kStart, Remote(Kind::kText, "three", 7, 3));
  manager.Stop();
  EXPECT_EQ(LinesWith("remote clipboard write result=skipped_stopped format=HTML dataBytes=12 "
                      "expectedSequence="),
            1u);
  EXPECT_EQ(LinesWith(" fallbackBytes=5"), 1u);
  EXPECT_EQ(LinesWith("monitor stopped"), 1u);
  manager.ProcessPendingWrite(kStart + kSecond);
  EXPECT_FALSE(Shown());
}

// A peer's image goes on to the other peers only once it has decoded here: the 69-byte PNG
// that claims 8192 x 8192 pixels passes the format's checks and is neither written nor handed
// on; a good PNG or DIB is both, with its session and sequence; a text is not held back.
TEST_P(ClipboardManagerTest, APeersImageGoesOnOnlyOnceItDecodedHere) {
  const Bytes bomb = Testing::BuildShortPng(8192, 8192, 8, 6, false, 4);
  ASSERT_TRUE(IsValidPng(bomb));
  Arrives({Kind::kPng, bomb, 4, 7}, kStart);
  manager.ProcessPendingWrite(kStart);
  EXPECT_FALSE(Shown());
  EXPECT_TRUE(applied.empty());
  EXPECT_TRUE(decoded.empty());
  EXPECT_EQ(LinesWith("remote clipboard write result=unsupported format=PNG dataBytes=69"), 1u);

  const Bytes good = Testing::BuildPng({2, 1, 8, 6, false, {}, {}, {{1, 2, 3, 4, 5, 6, 7, 8}}});
  Arrives({Kind::kPng, good, 4, 8}, kStart);
  manager.ProcessPendingWrite(kStart);
  ASSERT_TRUE(Shown());
  EXPECT_EQ(Shown()->kind, Kind::kPng);
  EXPECT_EQ(applied, std::vector<Kind>{Kind::kPng});
  EXPECT_EQ(decoded, (std::vector<Payload>{{Kind::kPng, good, 4, 8}}));

  Arrives(Remote(Kind::kText, "words", 4, 9), kStart);
  manager.ProcessPendingWrite(kStart);
  EXPECT_EQ(Shown(), Text("words"));
  EXPECT_EQ(decoded.size(), 1u) << "only images wait for their decoding";

  const Bytes dib = Testing::BuildDib({40, 1, 1, 24, 0, {}, 0, {}, {{9, 8, 7}}});
  Arrives({Kind::kDib, dib, 5, 10}, kStart);
  manager.ProcessPendingWrite(kStart);
  EXPECT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded.back(), (Payload{Kind::kDib, dib, 5, 10}));
}

// The window's thread only copies and sets blocks: a peer's image waits, ticks passing, until
// its job has made the CF_DIBV5, and is then written on the next tick. As a write that converts
// on the spot, it is judged late only when it begins more than 2 s after the arrival, not for
// the time its conversion takes.
TEST_P(ClipboardManagerTest, APeersImageBegunWithinTheDeadlineIsWrittenOnceItsJobMadeItReady) {
  queueJobs = true;
  const BgraImage pixels = Testing::ImageOf(2, 1, {0x80102030, 0xFF405060});
  const Bytes png = *EncodeBgraToPng(pixels);
  Arrives({Kind::kPng, png, 4, 1}, kStart);
  for (int tick = 0; tick < 5; ++tick) manager.ProcessPendingWrite(kStart + tick * kSecond / 20);
  EXPECT_FALSE(Shown()) << "nothing is written before the job ran";
  EXPECT_EQ(LinesWith("remote clipboard write result="), 0u);
  ASSERT_EQ(RunJobs(), 1u);
  manager.ProcessPendingWrite(kStart + 2 * kSecond);
  ASSERT_TRUE(Shown());
  EXPECT_EQ(DecodeImageToBgra(Shown()->data, true), pixels);
  EXPECT_EQ(applied, std::vector<Kind>{Kind::kPng});
  EXPECT_EQ(decoded, (std::vector<Payload>{{Kind::kPng, png, 4, 1}}));

  Arrives({Kind::kPng, png, 4, 2}, kStart);
  manager.ProcessPendingWrite(kStart + 2 * kSecond + 1);  // Begun too late.
  EXPECT_EQ(LinesWith("remote clipboard write result=expired format=PNG"), 1u);
  RunJobs();
  manager.ProcessPendingWrite(kStart + 2 * kSecond + 2);
  EXPECT_EQ(applied.size(), 1u) << "an expired image is not written when its job ends";
  EXPECT_EQ(LinesWith("remote clipboard write result=ok"), 1u);

  Arrives({Kind::kPng, png, 4, 3}, 10 * kSecond + kStart);
  manager.ProcessPendingWrite(10 * kSecond + kStart + 2 * kSecond);  // Begun in time.
  manager.ProcessPendingWrite(10 * kSecond + kStart + 5 * kSecond);
  RunJobs();
  manager.ProcessPendingWrite(10 * kSecond + kStart + 6 * kSecond);
  EXPECT_EQ(applied.size(), 2u) << "the conversion's own time does not make it late";
  EXPECT_EQ(LinesWith("remote clipboard write result=ok"), 2u);
  EXPECT_EQ(LinesWith("result=expired"), 1u);
}

TEST_P(ClipboardManagerTest, AnImageSupersededOrStoppedWhileItsJobWaitsIsNotWritten) {
  queueJobs = true;
  const Bytes first = *EncodeBgraToPng(Testing::ImageOf(1, 1, {0xFF000001}));
  const Bytes second = *EncodeBgraToPng(Testing::ImageOf(1, 1, {0xFF000002}));
  Arrives({Kind::kPng, first, 4, 1}, kStart);
  Arrives({Kind::kPng, second, 4, 2}, kStart);
  Arrives(Remote(Kind::kText, "newest", 4, 3), kStart);
  manager.ProcessPendingWrite(kStart);
  EXPECT_EQ(Shown(), Text("newest"));
  EXPECT_EQ(LinesWith("remote clipboard write result=superseded_by_remote format=PNG"), 2u);
  RunJobs();  // Both images' jobs, too late.
  manager.ProcessPendingWrite(kStart + kSecond / 20);
  EXPECT_EQ(Shown(), Text("newest"));
  EXPECT_EQ(applied, std::vector<Kind>{Kind::kText});
  EXPECT_TRUE(decoded.empty());

  Arrives({Kind::kPng, first, 4, 4}, kStart + kSecond);
  manager.Stop();  // The session ended.
  RunJobs();
  manager.ProcessPendingWrite(kStart + kSecond);
  EXPECT_EQ(Shown(), Text("newest"));
  EXPECT_EQ(LinesWith("remote clipboard write result=skipped_stopped format=PNG"), 1u);
  EXPECT_TRUE(decoded.empty());
}

// A copied image is converted by a job and sent once it is done, re-encoded rather than passed
// through; an image whose job finishes after a newer copy was read is not sent after it.
TEST_P(ClipboardManagerTest, ACopiedImageIsSentOnceConvertedAndNeverAfterANewerCopy) {
  queueJobs = true;
  // Stored deflate blocks: no encoder writes these bytes.
  const Bytes copied =
      Testing::BuildPng({1, 2, 8, 6, false, {}, {}, {{0x11, 0x22, 0x33, 0xFF}, {4, 5, 6, 0x7F}}});
  const std::optional<BgraImage> pixels = DecodeImageToBgra(copied, true);
  ASSERT_TRUE(pixels);
  UserCopiesPng(copied);
  manager.OnClipboardUpdate();
  EXPECT_TRUE(sent.empty()) << "the read only copied the block";
  ASSERT_EQ(RunJobs(), 1u);
  manager.ProcessPendingWrite(kStart);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, Kind::kPng);
  EXPECT_NE(sent[0].data, copied) << "re-encoded, never passed through";
  EXPECT_EQ(DecodeImageToBgra(sent[0].data, true), pixels);
  EXPECT_EQ(LinesWith("local clipboard read result=ok format=PNG"), 1u);

  UserCopiesPng(copied);
  manager.OnClipboardUpdate();
  UserCopies("newer");
  manager.OnClipboardUpdate();
  RunJobs();
  manager.ProcessPendingWrite(kStart + kSecond);
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent.back(), Text("newer"));
}

// The echo of its own image write is recognised from the block alone, with no job; a peer that
// asks still gets the image, converted by a job.
TEST_P(ClipboardManagerTest, ItsOwnImageIsRecognisedWithoutConvertingAndSentWhenAskedFor) {
  queueJobs = true;
  const BgraImage pixels = Testing::ImageOf(2, 2, {0xFF010203, 0xFF040506, 0x00070809, 0xFF0A0B0C});
  Arrives({Kind::kPng, *EncodeBgraToPng(pixels), 4, 1}, kStart);
  RunJobs();
  manager.ProcessPendingWrite(kStart);
  ASSERT_TRUE(Shown());
  scripted->BumpSequence(3);  // The clipboard still shows our write under a new number.
  manager.OnClipboardUpdate();
  EXPECT_EQ(LinesWith("own clipboard update suppressed sequence="), 1u);
  EXPECT_TRUE(jobs.empty());
  EXPECT_TRUE(sent.empty());

  manager.RequestExplicitSync(kStart + kSecond);
  manager.ProcessPendingWrite(kStart + kSecond);
  ASSERT_EQ(RunJobs(), 1u);
  manager.ProcessPendingWrite(kStart + kSecond + kSecond / 20);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(DecodeImageToBgra(sent[0].data, true), pixels);
}

TEST_P(ClipboardManagerTest, WhileInactiveNothingIsReadOrWritten) {
  active = false;
  Arrives(Remote(Kind::kText, "remote", 7, 1), kStart);
  UserCopies("local");
  manager.OnClipboardUpdate();
  manager.ProcessPendingWrite(kStart);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(Shown(), Text("local"));
}

INSTANTIATE_TEST_SUITE_P(Sequences, ClipboardManagerTest,
                         testing::Values(SequenceStyle::kWindows, SequenceStyle::kWine),
                         [](const testing::TestParamInfo<SequenceStyle>& info) {
                           return NameOf(info.param);
                         });

TEST(ClipboardManagerStartTest, AWindowThatCannotListenLeavesItStopped) {
  std::vector<std::pair<std::string, Network::LogLevel>> log;
  const auto memory = std::make_shared<MemoryClipboard>();
  ClipboardManager manager(CreateClipboardAccess(memory),
                           [&](const std::string& message, Network::LogLevel level) {
                             log.emplace_back(message, level);
                             throw std::runtime_error("a sink that throws is ignored");
                           });
  EXPECT_FALSE(manager.Start(
      nullptr, 0, [](const Payload&) {}, [] { return true; }, [](Kind) {}));
  manager.WriteRemotePayload(Text("ignored"), memory->SequenceNumber(), kStart, {});
  manager.ProcessPendingWrite(kStart);
  EXPECT_FALSE(memory->IsFormatAvailable(kClipboardUnicodeText));
  int window = 0;
  EXPECT_TRUE(manager.Start(
      &window, 0, [](const Payload&) {}, [] { return true; }, [](Kind) {}));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), std::make_pair(std::string("monitor started"), Network::kLogInfo));
}

}  // namespace
}  // namespace Quillbay::Components
