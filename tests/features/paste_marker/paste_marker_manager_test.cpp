// The paste marker on both builds, in a scratch folder: the fixed marker file, recognising pasted
// copies of it, deleting them, and the marker shared by the managers of one process. A pasted
// copy is made as Explorer's paste makes it: the source's bytes, last-write time and attributes.
#include "features/paste_marker/paste_marker_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "components/files/protocol/strict_utf_conversion.h"
#include "components/stores/wide_path.h"
#include "features/paste_marker/marker_files.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/features/support/explorer_copy.h"
#include "tests/network/support/captured_log.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

namespace fs = std::filesystem;

const fs::path kMarkerName = "QuillbayClipboard.transfer";

class PasteMarkerTest : public testing::Test {
 protected:
  fs::path Folder(const fs::path& name) {
    const fs::path folder = scratch / name;
    fs::create_directories(folder);
    return folder;
  }

  PasteMarkerManager::Options InScratch() { return {Wide(markerFolder), {}}; }
  fs::path Marker() const { return markerFolder / kMarkerName; }

  // What Explorer leaves in `folder` when the user pastes the marker there.
  fs::path PasteInto(const fs::path& folder, const fs::path& name = kMarkerName) {
    const fs::path copy = folder / name;
    Testing::CopyAsExplorer(Marker(), copy);
    return copy;
  }

  std::shared_ptr<PasteMarkerManager::Paste> RecognisedPaste(PasteMarkerManager& manager,
                                                             const fs::path& path) {
    Result<std::shared_ptr<PasteMarkerManager::Paste>> paste = manager.Recognise(path);
    if (!Succeeded(paste)) return nullptr;
    EXPECT_TRUE(*paste.value) << path << " was not recognised";
    return *paste.value;
  }

  bool IsRecognised(PasteMarkerManager& manager, const fs::path& path) {
    Result<std::shared_ptr<PasteMarkerManager::Paste>> paste = manager.Recognise(path);
    return Succeeded(paste) && *paste.value != nullptr;
  }

  Testing::TempFolder scratch;
  const fs::path markerFolder = Folder("cache");
};

FileTransferPacket Offer() {
  FileTransferPacket offer;
  offer.type = FileTransferType::kOffer;
  offer.offerId[0] = 0xAB;
  offer.names = {"report.pdf"};
  return offer;
}

TEST_F(PasteMarkerTest, TheFixedMarkerIsHiddenAndExactlyThe32BytesAndReplacesAStaleFile) {
  WriteTestFile(Marker(), std::string(100, 'x'));  // Left by an earlier run, visible.
  PasteMarkerManager manager(InScratch());
  Network::Testing::CapturedLog log;
  ASSERT_TRUE(Succeeded(manager.PrepareFixedMarker()));

  EXPECT_EQ(PathFromWide(manager.MarkerPath()), Marker());
  EXPECT_EQ(Testing::ReadWholeFile(Marker()), "Quillbay Clipboard paste marker\n");
  EXPECT_EQ(fs::file_size(Marker()), 32u);
  EXPECT_TRUE(Testing::IsHiddenForTesting(Marker()));
  EXPECT_NE(log.Text().find("[FileTransfer][INFO] fixed hidden paste marker prepared path=\"" +
                            Utf16ToUtf8(Wide(Marker())) + "\""),
            std::string::npos);
}

TEST_F(PasteMarkerTest, RecognisesAPastedCopyByNamePlaceAndAttributesNeverByContent) {
  PasteMarkerManager manager(InScratch());
  ASSERT_TRUE(Succeeded(manager.PrepareFixedMarker()));
  struct Row {
    const char* why;
    std::function<fs::path(const fs::path& folder)> make;
    bool recognised;
  };
  const Row rows[] = {
      {"Explorer's copy", [&](const fs::path& f) { return PasteInto(f); }, true},
      {"a name that differs only in case",
       [&](const fs::path& f) { return PasteInto(f, "quillbayclipboard.TRANSFER"); }, true},
      {"other content under the right name and attributes",
       [&](const fs::path& f) {
         const fs::path copy = PasteInto(f);
         WriteTestFile(copy, "not the marker's bytes at all");
         return copy;
       },
       true},
      {"a visible copy",
       [&](const fs::path& f) {
         const fs::path copy = PasteInto(f);
         Testing::SetHiddenForTesting(copy, false);
         return copy;
       },
       false},
      {"a hidden folder of that name",
       [&](const fs::path& f) {
         fs::create_directory(f / kMarkerName);
         Testing::SetHiddenForTesting(f / kMarkerName, true);
         return f / kMarkerName;
       },
       false},
      {"a copy with a second hard link",
       [&](const fs::path& f) {
         const fs::path copy = PasteInto(f);
         fs::create_hard_link(copy, f / "second link");
         return copy;
       },
       false},
      {"the fixed marker itself", [&](const fs::path&) { return Marker(); }, false},
      {"the fixed marker by another spelling",
       [&](const fs::path&) { return markerFolder / "sub" / ".." / "QUILLBAYCLIPBOARD.transfer"; },
       false},
      {"another name",
       [&](const fs::path& f) { return PasteInto(f, "QuillbayClipboard.transfer.txt"); }, false},
  };
  int folder = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const fs::path destination = Folder("destination " + std::to_string(folder++));
    const fs::path path = row.make(destination);
    Result<std::shared_ptr<PasteMarkerManager::Paste>> paste = manager.Recognise(path);
    if (!Succeeded(paste)) continue;
    ASSERT_EQ(*paste.value != nullptr, row.recognised);
    if (!row.recognised) continue;
    const PasteMarkerManager::Paste& found = **paste.value;
    EXPECT_EQ(found.path, Wide(path));
    EXPECT_EQ(found.destination, Wide(destination));
    EXPECT_FALSE(found.folderHandles.Empty());
    const std::size_t colon = found.identity.find(':');
    EXPECT_TRUE(colon != std::string::npos && colon > 0 && colon + 1 < found.identity.size())
        << found.identity;
  }
}

TEST_F(PasteMarkerTest, ACopyThatCannotBeOpenedIsAnErrorAndEachCopyIsItsOwnPaste) {
  PasteMarkerManager manager(InScratch());
  ASSERT_TRUE(Succeeded(manager.PrepareFixedMarker()));
  ExpectError(manager.Recognise(Folder("empty") / kMarkerName), ErrorCode::kNotFound,
              "open paste marker error=2");

  const auto first = RecognisedPaste(manager, PasteInto(Folder("one")));
  const auto second = RecognisedPaste(manager, PasteInto(Folder("two")));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->identity, second->identity);
}

TEST_F(PasteMarkerTest, DeletesTheRecognisedCopyOnlyWhileItIsTheSameFile) {
  PasteMarkerManager manager(InScratch());
  ASSERT_TRUE(Succeeded(manager.PrepareFixedMarker()));
  const fs::path aside = Folder("aside");
  struct Row {
    const char* why;
    // Acts on the recognised copy in its folder; gives the file that must be left.
    std::function<fs::path(const fs::path& folder)> meanwhile;
    // Anything but kKept lets the copy's id go, which a later copy may be given.
    PasteMarkerManager::CopyCleanup cleanup;
  };
  using Cleanup = PasteMarkerManager::CopyCleanup;
  const Row rows[] = {
      {"left as pasted", [](const fs::path&) { return fs::path(); }, Cleanup::kDeleted},
      {"renamed by the user",
       [](const fs::path& folder) {
         fs::rename(folder / kMarkerName, folder / "renamed by the user");
         return folder / "renamed by the user";
       },
       Cleanup::kGone},
      // Moved away rather than deleted, so that the new file cannot take over the copy's file
      // id (ext4 hands a freed inode number out again at once).
      {"replaced by another file of that name",
       [&](const fs::path& folder) {
         fs::rename(folder / kMarkerName, aside / folder.filename());
         return PasteInto(folder);
       },
       Cleanup::kGone},
  };
  int folder = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const fs::path destination = Folder("pasted " + std::to_string(folder++));
    auto paste = RecognisedPaste(manager, PasteInto(destination));
    ASSERT_TRUE(paste);
    const fs::path left = row.meanwhile(destination);
    EXPECT_EQ(manager.DeleteCopy(*paste), row.cleanup);
    EXPECT_TRUE(paste->folderHandles.Empty());
    if (left.empty()) {
      EXPECT_FALSE(fs::exists(destination / kMarkerName));
    } else {
      EXPECT_TRUE(fs::exists(left));
    }
  }
}

TEST_F(PasteMarkerTest, ACopyWhoseFolderWasReplacedOrIsGoneIsLeftAlone) {
  PasteMarkerManager manager(InScratch());
  ASSERT_TRUE(Succeeded(manager.PrepareFixedMarker()));
  const fs::path folder = Folder("pasted here");
  auto paste = RecognisedPaste(manager, PasteInto(folder));
  ASSERT_TRUE(paste);
  std::error_code renamed;
  fs::rename(folder, scratch / "taken away", renamed);
  // Windows pins a folder that a handle holds with its sharing mode; Wine and the host do not.
  if (renamed) GTEST_SKIP() << "the held folder cannot be renamed here: " << renamed.message();

  Network::Testing::CapturedLog log;
  // The path leads nowhere now, but the copy may live on in the folder taken away.
  EXPECT_EQ(manager.DeleteCopy(*paste), PasteMarkerManager::CopyCleanup::kKept);
  EXPECT_NE(log.Text().find("paste marker cleanup skipped error=3"), std::string::npos);

  const fs::path second = Folder("second");
  paste = RecognisedPaste(manager, PasteInto(second));
  ASSERT_TRUE(paste);
  fs::rename(second, scratch / "second, moved");
  PasteInto(Folder("second"));  // Another folder, and another copy, under the same path.
  EXPECT_EQ(manager.DeleteCopy(*paste), PasteMarkerManager::CopyCleanup::kKept);
  EXPECT_TRUE(fs::exists(second / kMarkerName));
  EXPECT_TRUE(fs::exists(scratch / "second, moved" / kMarkerName));
}

// The decision rests on the number the system gave, never on the error's English text.
TEST_F(PasteMarkerTest, OnlyNothingAtTheCopysPathMeansTheCopyIsGone) {
  const fs::path folder = Folder("checked");
  std::ofstream(folder / "a file") << "x";
  const auto opened = [](const fs::path& path) {
    Result<UniqueHandle> object = OpenSharedObject(Wide(path), true, "delete paste marker");
    return object.error ? *object.error : Error(ErrorCode::kFailed, "opened");
  };
  struct Row {
    const char* why;
    Error failure;
    bool gone;
  };
  const Row rows[] = {
      {"no file at the path", opened(folder / kMarkerName), true},
      {"no folder on the way", opened(folder / "moved away" / kMarkerName), false},
      {"a file on the way", opened(folder / "a file" / kMarkerName), false},
      {"not found", MakeWin32Error("delete paste marker", 2), true},
      {"path not found", MakeWin32Error("delete paste marker", 3), false},
      {"access denied", MakeWin32Error("delete paste marker", 5), false},
      {"sharing violation", MakeWin32Error("delete paste marker", 32), false},
      {"no number, whatever the text says",
       Error(ErrorCode::kNotFound, "delete paste marker error=2"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(CopyPathLeadsNowhere(row.failure), row.gone) << row.failure.message;
  }
}

// A copy keeps the last-write time of the marker it was pasted from, and the marker is written
// afresh for each offer: a copy left behind by an earlier offer (a crash, a failed deletion) is
// older than the current marker and must not start a transfer the user never asked for.
TEST_F(PasteMarkerTest, OnlyCopiesOfTheCurrentMarkerWriteAreTaken) {
  PasteMarkerManager manager(InScratch());
  ASSERT_TRUE(Succeeded(manager.StageOffer(Offer())));
  const fs::path leftBehind = PasteInto(Folder("left behind"));
  Testing::SetLastWriteTimeForTesting(
      leftBehind, Testing::LastWriteTimeForTesting(leftBehind) - 60 * Testing::kFileTimeSecond);

  ASSERT_TRUE(Succeeded(manager.StageOffer(Offer())));
  EXPECT_FALSE(IsRecognised(manager, leftBehind));

  const fs::path folder = Folder("pasted twice");
  auto first = RecognisedPaste(manager, PasteInto(folder));
  ASSERT_TRUE(first);
  EXPECT_EQ(manager.DeleteCopy(*first), PasteMarkerManager::CopyCleanup::kDeleted);
  // Pasted again at once: Windows tunnels the old copy's creation time to the new one, but the
  // last-write time is the marker's.
  EXPECT_TRUE(RecognisedPaste(manager, PasteInto(folder)));
}

TEST_F(PasteMarkerTest, ACopyUpToTwoSecondsOlderThanTheMarkerIsTakenForFatRounding) {
  PasteMarkerManager manager(InScratch());
  ASSERT_TRUE(Succeeded(manager.PrepareFixedMarker()));
  const std::int64_t written = Testing::LastWriteTimeForTesting(Marker());
  struct Row {
    std::int64_t ageMs;
    bool recognised;
  };
  int folder = 0;
  for (const Row row : {Row{0, true}, Row{-5000, true}, Row{1000, true}, Row{1900, true},
                        Row{2100, false}, Row{3600 * 1000, false}}) {
    SCOPED_TRACE(row.ageMs);
    const fs::path copy = PasteInto(Folder("aged " + std::to_string(folder++)));
    Testing::SetLastWriteTimeForTesting(copy, written - row.ageMs * 10'000);
    EXPECT_EQ(IsRecognised(manager, copy), row.recognised);
  }
}

TEST_F(PasteMarkerTest, NothingIsAPasteBeforeTheMarkerIsWritten) {
  PasteMarkerManager first(InScratch());
  ASSERT_TRUE(Succeeded(first.PrepareFixedMarker()));
  const fs::path copy = PasteInto(Folder("early"));
  PasteMarkerManager second(InScratch());
  EXPECT_FALSE(second.IsFixedMarker(Marker()));
  EXPECT_FALSE(IsRecognised(second, copy));
}

// The managers of one process share the marker file: one of them going (the service drops the
// managers of ended sessions) must not take the marker from an offer another has on the
// clipboard, and a marker deleted behind their back comes back with the next offer.
TEST_F(PasteMarkerTest, TheLastManagerOfTheProcessDeletesTheSharedMarkerAndTheFolderItMade) {
  const PasteMarkerManager::Options inTemporary{
      {}, [&] { return std::optional(Wide(scratch.Path())); }};
  const fs::path folder = scratch / "QuillbayClipboard";
  const fs::path marker = folder / kMarkerName;
  auto ended = std::make_unique<PasteMarkerManager>(inTemporary);
  auto live = std::make_unique<PasteMarkerManager>(inTemporary);
  ASSERT_TRUE(Succeeded(ended->PrepareFixedMarker()));
  Result<PendingRemoteOffer> staged = live->StageOffer(Offer());
  ASSERT_TRUE(Succeeded(staged));
  EXPECT_EQ(PathFromWide(staged.value->markerPath), marker);
  EXPECT_EQ(staged.value->offer, Offer());

  ended.reset();
  EXPECT_EQ(Testing::ReadWholeFile(marker), "Quillbay Clipboard paste marker\n");

  fs::remove(marker);  // A cleaner emptied the temporary folder.
  ASSERT_TRUE(Succeeded(live->StageOffer(Offer())));
  EXPECT_EQ(Testing::ReadWholeFile(marker), "Quillbay Clipboard paste marker\n");
  EXPECT_TRUE(Testing::IsHiddenForTesting(marker));

  live.reset();
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(PasteMarkerTest, AFolderThatWasThereStaysAndNoFolderMeansNoMarker) {
  const fs::path existing = Folder("QuillbayClipboard");
  {
    PasteMarkerManager manager({{}, [&] { return std::optional(Wide(scratch.Path())); }});
    ASSERT_TRUE(Succeeded(manager.PrepareFixedMarker()));
    EXPECT_TRUE(fs::exists(existing / kMarkerName));
  }
  EXPECT_FALSE(fs::exists(existing / kMarkerName));
  EXPECT_TRUE(fs::exists(existing));

  PasteMarkerManager noTemporary({{}, [] { return std::optional<std::wstring>(); }});
  ExpectError(noTemporary.PrepareFixedMarker(), ErrorCode::kFailed,
              "temporary directory unavailable");
  EXPECT_TRUE(noTemporary.MarkerPath().empty());
  ExpectError(noTemporary.StageOffer(Offer()), ErrorCode::kFailed,
              "temporary directory unavailable");

  PasteMarkerManager noFolder({Wide(scratch / "missing"), {}});
  EXPECT_TRUE(FailureOf(noFolder.PrepareFixedMarker()));
  EXPECT_FALSE(fs::exists(scratch / "missing"));  // An override is never created.
}

// A copy that no offer claims is known by its name, its exact 32 bytes and its attributes,
// whatever marker write it came from; a file of the user's that only looks like one is not.
TEST_F(PasteMarkerTest, ALeftoverCopyIsKnownByNameContentAndAttributes) {
  PasteMarkerManager manager(InScratch());
  ASSERT_TRUE(Succeeded(manager.PrepareFixedMarker()));
  const fs::path old = PasteInto(Folder("old"));
  ASSERT_TRUE(Succeeded(manager.PrepareFixedMarker()));  // A later offer's write.
  const fs::path edited = PasteInto(Folder("edited"));
  WriteTestFile(edited, "Quillbay Clipboard paste marker\nand more");
  Testing::SetHiddenForTesting(edited, true);
  const fs::path visible = PasteInto(Folder("visible"));
  Testing::SetHiddenForTesting(visible, false);
  struct Case {
    fs::path path;
    bool leftover;
    const char* why;
  };
  const Case cases[] = {
      {old, true, "pasted from an earlier write of the marker"},
      {edited, false, "other content"},
      {visible, false, "not hidden"},
      {Marker(), false, "the marker itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Result<std::shared_ptr<PasteMarkerManager::Paste>> leftover = manager.RecogniseLeftover(c.path);
    ASSERT_TRUE(Succeeded(leftover));
    EXPECT_EQ(*leftover.value != nullptr, c.leftover);
  }
}

// A process that ends before it deletes the copies its pastes left (a crash, a kill) has the
// next one remove them when its first manager starts: only what was written down, and only
// while it is still a copy of the marker.
TEST_F(PasteMarkerTest, TheNextProcessRemovesTheCopiesAnEndedOneLeft) {
  const fs::path kept = Folder("kept");
  const fs::path left = Folder("left");
  fs::path leftCopy;
  fs::path replacedCopy;
  {
    // Its pastes' jobs never ended: the copies were recognised and never deleted.
    PasteMarkerManager ended(InScratch());
    ASSERT_TRUE(Succeeded(ended.PrepareFixedMarker()));
    leftCopy = PasteInto(left);
    replacedCopy = PasteInto(kept);
    ASSERT_NE(RecognisedPaste(ended, leftCopy), nullptr);
    ASSERT_NE(RecognisedPaste(ended, replacedCopy), nullptr);
    // The user's own file took the second copy's name since.
    fs::remove(replacedCopy);
    WriteTestFile(replacedCopy, "the user's");
  }
  EXPECT_TRUE(fs::exists(leftCopy));
  // No manager of the process is left: the next one is the first.
  Network::Testing::CapturedLog log;
  PasteMarkerManager next(InScratch());
  ASSERT_TRUE(Succeeded(next.PrepareFixedMarker()));
  EXPECT_FALSE(fs::exists(leftCopy)) << "the copy left behind goes";
  EXPECT_EQ(Testing::ReadWholeFile(replacedCopy), "the user's") << "a file of the user's stays";
  EXPECT_NE(log.Text().find("paste marker left by an earlier run removed"), std::string::npos);
  EXPECT_FALSE(fs::exists(markerFolder / "QuillbayClipboard.pastes")) << "nothing left to sweep";
}

}  // namespace
}  // namespace Quillbay::Components::Files
