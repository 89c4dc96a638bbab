// The receiver's checks of the offer, the manifest and the data packets, on both builds,
// without a channel: each check is fed the packets a sender (or a hostile peer) could send.
#include "components/files/receiving/manifest_check.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "components/files/receiving/data_checks.h"
#include "tests/components/files/support/file_fixtures.h"

namespace Quillbay::Components::Files {
namespace {

// Only the fields that describe an entry are filled in here. The session, offer and transfer ids
// keep whatever a new packet holds, because the manifest cases are judged by names, order, kinds
// and sizes. Ids have their own test below, with packets made from Ready().
FileTransferPacket Meta(std::uint32_t entry, const std::string& path, std::uint8_t kind,
                        std::uint64_t size = 0, const std::string& linkTarget = {}) {
  FileTransferPacket packet;
  packet.type = FileTransferType::kMetadata;
  packet.entry = entry;
  packet.text = path;
  packet.kind = kind;
  packet.size = size;
  packet.linkTarget = linkTarget;
  // A link also carries the kind of its target. Each link in the table gets 1 and everything else
  // 0, so no case here turns on that field.
  packet.targetKind = kind == EntryKind::kLink ? 1 : 0;
  return packet;
}

constexpr std::uint8_t kFile = EntryKind::kFile;
constexpr std::uint8_t kFolder = EntryKind::kDirectory;
constexpr std::uint8_t kLink = EntryKind::kLink;
// Two files of this size sum to 2^64, which wraps to 0 in 64 bits. The overflow case announces 0,
// so a wrapped total would match the announcement and pass; only a check made while adding can
// refuse it.
constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;

// Repeats a whole string, since the std::string fill constructor repeats a single char and the
// emoji in the table takes four bytes. Zero times gives an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct ManifestCase {
  const char* why;
  std::vector<std::string> offered;
  // In the order they are sent. The first member of each is the number the packet claims, which a
  // case may set apart from its real position.
  std::vector<FileTransferPacket> entries;
  // Handed to Finish, so it has no effect in a case that is refused while its names or entries are
  // being added.
  std::uint64_t announced;
  std::uint16_t code;  // 0: accepted.
  const char* message;
};

// Runs the manifest through the check as the receiver does; the first error, or success.
Result<void> Check(const ManifestCase& c, ManifestCheck& check) {
  // The offer goes in first because top-level entries are matched against it. If the offer itself
  // is refused, as with photo.jpg and PHOTO.JPG, the loop below does not run and that error is the
  // result.
  Result<void> step = check.AddOfferedNames(c.offered);
  for (std::size_t i = 0; i < c.entries.size() && !step.error; ++i) {
    // The expected number comes from the position, counted from 1, and not from the packet. A lone
    // entry that calls itself 2 is therefore compared with 1 and refused as out of sequence.
    step = check.AddEntry(c.entries[i], static_cast<std::uint32_t>(i + 1));
  }
  // What can only be known at the end, a missing offered item or a wrong total, is asked once
  // every entry has passed. Callers see one error either way, so a case does not tell whether
  // AddEntry or Finish refused it.
  if (!step.error) step = check.Finish(c.announced);
  return step;
}

TEST(ManifestCheckTest, ManifestsAreCheckedAgainstTheOfferAndTheirOwnOrder) {
  // The link cases turn on one rule: a target may end at a link but not go on through one. From
  // a/l2, "b/up" ends at the link a/b/up and is accepted. From a/esc, "b/up/.." reads as a/b by
  // its text, but up leads to a, so the last ".." lands in the destination itself, outside the
  // item. Followed on disk, esc2 would then climb one folder higher. Case differences and links
  // named later must not hide such a step.
  const ManifestCase cases[] = {
      {"a folder with what it holds, a link inside its item, and a second offered file",
       {"a", "b.txt"},
       {Meta(1, "a", kFolder), Meta(2, "a/x.txt", kFile, 3), Meta(3, "a/sub", kFolder),
        Meta(4, "a/sub/y", kFile, 4), Meta(5, "a/link", kLink, 0, "sub/y"),
        Meta(6, "b.txt", kFile, 0)},
       7,
       0,
       ""},
      {"an offered name in NFC, sent decomposed and in other case",
       {"\xC3\x89t\xC3\xA9"},
       {Meta(1, "E\xCC\x81T\xC3\x89", kFile, 1)},
       1,
       0,
       ""},
      {"two offered names apart only in case",
       {"photo.jpg", "PHOTO.JPG"},
       {},
       0,
       ErrorCode::kInvalidName,
       "duplicate top-level name"},
      {"a child before its folder",
       {"a"},
       {Meta(1, "a/b", kFile), Meta(2, "a", kFolder)},
       0,
       ErrorCode::kInvalidName,
       "missing manifest parent"},
      {"a child of a file",
       {"a"},
       {Meta(1, "a", kFile), Meta(2, "a/b", kFile)},
       0,
       ErrorCode::kInvalidName,
       "missing manifest parent"},
      {"two names apart only in case",
       {"Docs"},
       {Meta(1, "Docs", kFolder), Meta(2, "DOCS", kFolder)},
       0,
       ErrorCode::kInvalidName,
       "manifest name outside offer or collision"},
      {"a top-level item that was not offered",
       {"a"},
       {Meta(1, "b", kFile)},
       0,
       ErrorCode::kInvalidName,
       "manifest name outside offer or collision"},
      {"entries out of sequence",
       {"a"},
       {Meta(2, "a", kFile)},
       0,
       ErrorCode::kProtocolViolation,
       "manifest sequence mismatch"},
      {"a link that climbs out of its item",
       {"a"},
       {Meta(1, "a", kFolder), Meta(2, "a/l", kLink, 0, "../../etc")},
       0,
       ErrorCode::kInvalidName,
       "unsafe symbolic link target"},
      {"a top-level link to anything but itself",
       {"l"},
       {Meta(1, "l", kLink, 0, "m")},
       0,
       ErrorCode::kInvalidName,
       "unsafe symbolic link target"},
      {"sizes whose sum leaves 64 bits",
       {"a", "b"},
       {Meta(1, "a", kFile, kHalf), Meta(2, "b", kFile, kHalf)},
       0,
       ErrorCode::kLimitExceeded,
       "manifest overflow"},
      {"an offered item that was not sent",
       {"a", "b"},
       {Meta(1, "a", kFile, 1)},
       1,
       ErrorCode::kProtocolViolation,
       "missing offered item"},
      {"a total other than announced",
       {"a"},
       {Meta(1, "a", kFile, 5)},
       6,
       ErrorCode::kProtocolViolation,
       "manifest total mismatch"},
      {"a name of 255 UTF-16 units",
       {"a"},
       {Meta(1, "a", kFolder), Meta(2, "a/" + std::string(255, 'n'), kFile)},
       0,
       0,
       ""},
      {"a name of 256 UTF-16 units deep in the tree",
       {"a"},
       {Meta(1, "a", kFolder), Meta(2, "a/b", kFolder),
        Meta(3, "a/b/" + std::string(256, 'n'), kFile)},
       0,
       ErrorCode::kInvalidName,
       "path component exceeds 255 UTF-16 units"},
      {"a top-level name of 128 characters beyond the BMP: 512 bytes, 256 UTF-16 units",
       {Repeat("\xF0\x9F\x98\x80", 128)},
       {Meta(1, Repeat("\xF0\x9F\x98\x80", 128), kFile)},
       0,
       ErrorCode::kInvalidName,
       "path component exceeds 255 UTF-16 units"},
      {"127 of them and one letter: 255 UTF-16 units",
       {Repeat("\xF0\x9F\x98\x80", 127) + "x"},
       {Meta(1, Repeat("\xF0\x9F\x98\x80", 127) + "x", kFile)},
       0,
       0,
       ""},
      {"a link to a link and one through a folder: each ends where its own check says",
       {"a"},
       {Meta(1, "a", kFolder), Meta(2, "a/b", kFolder), Meta(3, "a/b/up", kLink, 0, ".."),
        Meta(4, "a/l1", kLink, 0, "l2"), Meta(5, "a/l2", kLink, 0, "b/up"),
        Meta(6, "a/c", kLink, 0, "./b/../b//c/..")},
       0,
       0,
       ""},
      {"a chain whose links each stay inside: up, then through up and out",
       {"a"},
       {Meta(1, "a", kFolder), Meta(2, "a/b", kFolder), Meta(3, "a/b/up", kLink, 0, ".."),
        Meta(4, "a/esc", kLink, 0, "b/up/.."), Meta(5, "a/esc2", kLink, 0, "esc/.."),
        Meta(6, "a/esc3", kLink, 0, "esc2/outside/sentinel")},
       0,
       ErrorCode::kInvalidName,
       "symbolic link target passes through a link"},
      {"the last link of that chain alone would go on from esc2",
       {"a"},
       {Meta(1, "a", kFolder), Meta(2, "a/esc2", kLink, 0, "."),
        Meta(3, "a/esc3", kLink, 0, "esc2/outside/sentinel")},
       0,
       ErrorCode::kInvalidName,
       "symbolic link target passes through a link"},
      {"through a link to a folder",
       {"a"},
       {Meta(1, "a", kFolder), Meta(2, "a/p", kFolder), Meta(3, "a/p/q", kFolder),
        Meta(4, "a/p/q/dl", kLink, 0, ".."), Meta(5, "a/p/q/esc", kLink, 0, "dl/../..")},
       0,
       ErrorCode::kInvalidName,
       "symbolic link target passes through a link"},
      {"through a link the manifest names later, written in other case",
       {"a"},
       {Meta(1, "a", kFolder), Meta(2, "a/b", kFolder), Meta(3, "a/esc", kLink, 0, "B/UP/.."),
        Meta(4, "a/b/up", kLink, 0, "..")},
       0,
       ErrorCode::kInvalidName,
       "symbolic link target passes through a link"},
      {"through itself",
       {"a"},
       {Meta(1, "a", kFolder), Meta(2, "a/l", kLink, 0, "l/x")},
       0,
       ErrorCode::kInvalidName,
       "symbolic link target passes through a link"},
  };
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(c.why);
    // A new check for each case, since it gathers names and sizes as entries are added and would
    // carry them into the next manifest.
    ManifestCheck check;
    const Result<void> result = Check(c, check);
    if (c.code == 0) {
      EXPECT_TRUE(Succeeded(result));
      // An accepted manifest must also leave the right state behind: the summed sizes, 3 + 4 + 0 =
      // 7 in the first case, and one key for each entry, folders and links included.
      EXPECT_EQ(check.TotalBytes(), c.announced);
      EXPECT_EQ(check.ManifestKeys().size(), c.entries.size());
    } else {
      ExpectError(result, c.code, c.message);
    }
  }
}

// The three ids get different fill bytes, so comparing one id with another by mistake would fail
// even for a matching packet.
FileTransferPacket Ready() {
  FileTransferPacket ready;
  ready.type = FileTransferType::kReady;
  ready.sessionId.fill(0x10);
  ready.offerId.fill(0x20);
  ready.transferId.fill(0x30);
  return ready;
}

TEST(DataChecksTest, PacketsMustCarryTheTransfersIdsAndTheExpectedType) {
  const FileTransferPacket ready = Ready();
  // Copied from the ready packet to take over its ids; only the type has to change for a valid
  // data packet.
  FileTransferPacket data = ready;
  data.type = FileTransferType::kData;
  EXPECT_TRUE(Succeeded(CheckDataPacket(data, ready, FileTransferType::kData)));
  const char* kMessage = "unexpected data packet or transfer ID";
  // The ids match here and only the type is wrong, yet the error is the same one that a foreign id
  // gives.
  ExpectError(CheckDataPacket(data, ready, FileTransferType::kEnd), 11, kMessage);
  // Spoils one id at a time and leaves the other two intact, so each must be compared by itself.
  // The change is one bit in byte 15, which a comparison of just the leading bytes would miss.
  for (FileTransferId FileTransferPacket::*id :
       {&FileTransferPacket::sessionId, &FileTransferPacket::offerId,
        &FileTransferPacket::transferId}) {
    FileTransferPacket other = data;
    (other.*id)[15] ^= 1;
    ExpectError(CheckDataPacket(other, ready, FileTransferType::kData), 11, kMessage);
  }
}

TEST(DataChecksTest, ChunksContinueTheirFileWithinTheChunkSize) {
  struct Case {
    const char* why;
    std::uint32_t entry;
    std::uint64_t offset;
    std::size_t length;
    // Bytes of the file taken in before this chunk. The offset must equal it, so a gap and a
    // repeat are both refused.
    std::uint64_t received;
    bool ok;
  };
  // A file of 10 bytes as entry 3, in chunks of at most 4.
  const Case cases[] = {
      {"the first chunk", 3, 0, 4, 0, true},
      {"the second chunk where the first ended", 3, 4, 4, 4, true},
      {"the last, shorter chunk", 3, 8, 2, 8, true},
      {"offset 0 again as the second chunk", 3, 0, 4, 4, false},
      {"a chunk beyond the chunk size", 3, 0, 5, 0, false},
      {"a chunk beyond the file's end", 3, 8, 3, 8, false},
      {"a chunk of another entry", 2, 0, 4, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FileTransferPacket data;
    data.entry = c.entry;
    data.offset = c.offset;
    data.data.assign(c.length, 0x5A);
    // The arguments after the bytes are the expected entry 3, the bytes received so far, the file
    // size 10 and the chunk size 4. Three bytes at offset 8 respect the chunk size but end at 11,
    // past the file's end, so both limits are needed.
    const Result<void> result = CheckDataChunk(data, data.data, 3, c.received, 10, 4);
    if (c.ok) {
      EXPECT_TRUE(Succeeded(result));
    } else {
      ExpectError(result, 11, "invalid data offset or length");
    }
  }
}

TEST(DataChecksTest, FileEndsDoneAndSpace) {
  Result<Sha256> hash = Sha256::Open();
  ASSERT_TRUE(Succeeded(hash));
  // Nothing was fed to the hash, so this is the SHA-256 of empty input, the digest an empty file
  // must end with. The asserts around it stop the test before a missing value is dereferenced.
  const Result<Sha256Digest> nothing = hash.value->Finish();
  ASSERT_TRUE(Succeeded(nothing));
  EXPECT_EQ(DigestHex(*nothing.value),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  FileTransferPacket end;
  end.entry = 4;
  end.size = 0;
  end.token = *nothing.value;
  EXPECT_TRUE(Succeeded(CheckFileEnd(end, 4, 0, *nothing.value))) << "an empty file's end";
  const char* kMismatch = "file size/hash mismatch";
  // A wrong entry, a wrong byte count and a wrong digest are each tried alone and share one error.
  // The entry counts as a mismatch with code 9 here, unlike the code 11 that a chunk of another
  // entry gets.
  ExpectError(CheckFileEnd(end, 5, 0, *nothing.value), 9, kMismatch);
  ExpectError(CheckFileEnd(end, 4, 1, *nothing.value), 9, kMismatch);
  Sha256Digest flipped = *nothing.value;
  // One bit in the last byte, so the digests must be compared over their full length.
  flipped[31] ^= 0x01;
  ExpectError(CheckFileEnd(end, 4, 0, flipped), 9, kMismatch);

  FileTransferPacket done;
  done.count = 3;
  done.size = 100;
  EXPECT_TRUE(Succeeded(CheckDone(done, 3, 100)));
  // Count and size are each put off by one while the other still matches, so neither total can
  // stand in for the other.
  ExpectError(CheckDone(done, 4, 100), 11, "DONE totals mismatch");
  ExpectError(CheckDone(done, 3, 99), 11, "DONE totals mismatch");

  // The first argument is what the transfer needs and the second what is free. Equal values fit,
  // and one byte more is refused.
  EXPECT_TRUE(Succeeded(CheckDestinationSpace(1000, 1000))) << "exactly the free space";
  EXPECT_TRUE(Succeeded(CheckDestinationSpace(0, 0)));
  ExpectError(CheckDestinationSpace(1001, 1000), 7, "insufficient destination space");
  // The largest 64-bit value guards against arithmetic on the needed size: adding even 1 to it
  // would wrap to 0 and appear to fit.
  ExpectError(CheckDestinationSpace(std::numeric_limits<std::uint64_t>::max(), 1000), 7,
              "insufficient destination space");
}

}  // namespace
}  // namespace Quillbay::Components::Files
