// Capabilities and offers between two managers back to back: what a manager without file
// transfer drops and answers, FCAP answered once per peer session id, and how the files on
// one clipboard are offered, re-offered, withdrawn and taken in on the other.
#include <gtest/gtest.h>

#include "components/files/protocol/file_transfer_id.h"
#include "tests/features/support/manager_pair.h"
#include "tests/network/support/captured_log.h"
#include "tests/support/occurrences.h"

namespace Quillbay::Components::Files {
namespace {

using Quillbay::Testing::CountOccurrences;
using Quillbay::Testing::WaitUntil;
using Testing::ManagerPair;
namespace Type = FileTransferType;

// Builds an FCAP with full capabilities. The tests vary the session id and the chunk size, the two
// values that the receiver takes over or compares with its own.
FileTransferPacket Capabilities(const FileTransferId& session, std::uint32_t chunkSize) {
  FileTransferPacket packet;
  packet.type = Type::kCapabilities;
  packet.sessionId = session;
  packet.capabilities = kFileTransferCapabilities;
  packet.chunkSize = chunkSize;
  return packet;
}

TEST(FileTransferCapabilities, WithoutFileTransferOnlyFcapIsTakenAndItsAnswerCannotBeSent) {
  Network::Testing::CapturedLog log;
  Quillbay::Testing::TempFolder scratch;
  auto clock = std::make_shared<Testing::ScriptedTransferClock>();
  TransferHooks hooks;
  hooks.clipboardSequence = [] { return 1u; };
  // A marker folder that does not exist: no paste marker, so no file transfer.
  hooks.folderOverride = WideFromPath(scratch / "missing");
  hooks.clock = clock;
  std::atomic<int> sent{0};
  FileTransferManager manager(
      [&](std::uint64_t, const FileTransferPacket& packet) {
        ++sent;
        // Reports failure for a packet that encodes to nothing. The manager then takes the send as
        // refused and changes its status, which the test waits for.
        return !FileTransferPacket::Encode(packet).empty();
      },
      hooks);
  manager.Begin(3, true, "::1", nullptr, DeviceKey{}, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return manager.StatusText() == L"File transfer: unavailable"; }));
  FileTransferPacket offer;
  offer.type = Type::kOffer;
  offer.offerId.fill(1);
  offer.names = {"a.txt"};
  // Posted before the FCAP, so it has been handled by the time the status changes. It is logged
  // and dropped without an answer, which keeps `sent` at 1.
  manager.Receive(3, offer, 1);
  manager.Receive(3, Capabilities(NewTransferId(), kMaxChunkBytes), 1);
  ASSERT_TRUE(WaitUntil(
      [&] { return manager.StatusText() == L"File transfer: file control queue unavailable"; }));
  // Ends the thread before the counter and the log are read, so neither can still change.
  manager.Stop();
  EXPECT_EQ(sent, 1) << "only the answer to FCAP, with capabilities 0, which cannot be encoded";
  EXPECT_EQ(CountOccurrences(log.Text(),
                             "[FileTransfer][ERROR] file control ignored packet=FOFR "
                             "reason=file transfer unavailable"),
            1u)
      << log.Text();
}

TEST(FileTransferCapabilities, AnAnswerIsNotAnsweredAgain) {
  ManagerPair pair;
  pair.Begin();
  const FileTransferId session = NewTransferId();
  // B's answer is held on the way until A's chunk size is seen.
  pair.SetFilter([](int from, FileTransferPacket& packet) {
    return !(from == 1 && packet.type == Type::kCapabilities);
  });
  // B's FCAP reaches A; A answers, B answers that answer once, and A stops there.
  pair.Deliver(1, Capabilities(session, 4096));
  // A held packet already counts as sent, so this returns once B has answered, although A has not
  // received that answer.
  ASSERT_TRUE(pair.AwaitSent(1, Type::kCapabilities));
  pair.OnEventThread(0, [&](FileTransferManager::Impl& impl) {
    EXPECT_EQ(impl.peerSessionId, session);
    // A takes the smaller of its own maximum and the 4096 in the packet.
    EXPECT_EQ(impl.chunkSize, 4096u) << "the smaller of the two";
    EXPECT_TRUE(impl.available);
  });
  pair.SetFilter(nullptr);
  pair.ReleaseHeld();
  // Each round lets both threads finish what has reached them. If answers were answered again, the
  // packets would go back and forth during these rounds and the counts below would exceed one.
  for (int round = 0; round < 3; ++round) {
    pair.OnEventThread(0, [](FileTransferManager::Impl&) {});
    pair.OnEventThread(1, [](FileTransferManager::Impl&) {});
  }
  EXPECT_EQ(pair.SentBy(0, Type::kCapabilities).size(), 1u);
  EXPECT_EQ(pair.SentBy(1, Type::kCapabilities).size(), 1u);
  for (const FileTransferPacket& answer : pair.SentBy(0, Type::kCapabilities)) {
    EXPECT_EQ(answer.sessionId, session);
    EXPECT_EQ(answer.chunkSize, kMaxChunkBytes);
  }
  for (int side = 0; side < 2; ++side) {
    pair.OnEventThread(side, [&](FileTransferManager::Impl& impl) {
      // B's real answer offers the maximum, so A goes back up from 4096. The size follows the
      // latest FCAP and is not merely lowered.
      EXPECT_EQ(impl.chunkSize, kMaxChunkBytes);
      EXPECT_EQ(impl.peerSessionId, session);
    });
  }
  // A packet that does not carry the negotiated session id is dropped.
  FileTransferPacket revoke;
  revoke.type = Type::kRevoke;
  revoke.offerId.fill(3);
  revoke.code = 1;
  // Started this late so that it holds just what follows the negotiation.
  Network::Testing::CapturedLog log;
  pair.Deliver(1, revoke);
  // An empty event behind the delivered packet: when it has run, the packet has been handled and
  // its log line written.
  pair.OnEventThread(0, [](FileTransferManager::Impl&) {});
  EXPECT_NE(log.Text().find("file control ignored packet=FRVK reason=session mismatch expected=" +
                            FileTransferIdToHex(session) + " received=" + std::string(32, '0')),
            std::string::npos)
      << log.Text();
}

class OfferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pair.Begin();
    source = pair.Folder("source");
    for (const char* name : {"a.txt", "b.txt"}) {
      // The temporary stream closes at the end of the statement, so each file is complete on disk
      // before a test offers it.
      std::ofstream(source / name) << name;
    }
  }
  // Side 0's offers since the test began, not since the last call, so a test with several steps
  // has to subtract what was there before.
  std::vector<FileTransferPacket> Offers() { return pair.SentBy(0, Type::kOffer); }
  // Both event threads ran every event posted so far, and one more round (which ticks).
  void Settle() {
    // The second round is for replies: what side 1 sends while handling side 0's packets is
    // handled by side 0 then.
    for (int round = 0; round < 2; ++round) {
      pair.OnEventThread(0, [](FileTransferManager::Impl&) {});
      pair.OnEventThread(1, [](FileTransferManager::Impl&) {});
    }
  }

  ManagerPair pair;
  std::filesystem::path source;
};

TEST_F(OfferTest, TheSameClipboardIsOfferedOnceAndTheOfferReachesThePeersClipboard) {
  ASSERT_TRUE(pair.Offer({source / "a.txt", source / "b.txt"}, false));
  // Two more updates with the clipboard unchanged. Windows can announce one copy several times,
  // and the peer must not get a new offer each time.
  pair.Manager(0).HandleClipboardUpdate();
  pair.Manager(0).HandleClipboardUpdate();
  Settle();
  const std::vector<FileTransferPacket> offers = Offers();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].names, (std::vector<std::string>{"a.txt", "b.txt"}));
  // The list was offered as a copy, which is operation 0. The transfer id below is still zero
  // because no paste has started a transfer.
  EXPECT_EQ(offers[0].operation, 0);
  EXPECT_TRUE(IsZeroId(offers[0].transferId));
  EXPECT_EQ(pair.notified[1], 1) << "the user is told once the marker is on the clipboard";
  EXPECT_EQ(pair.Manager(0).StatusText(), L"File transfer: ready for Paste on the other computer");
  EXPECT_EQ(pair.Manager(1).StatusText(), L"File transfer: paste into a destination folder");
}

TEST_F(OfferTest, CopyingTextWithdrawsTheOfferAndOffersNothing) {
  ASSERT_TRUE(pair.Offer({source / "a.txt"}, false));
  // B copies files of its own and offers them to A, which holds that offer.
  const std::filesystem::path other = pair.Folder("other");
  std::ofstream(other / "c.txt") << "c";
  // A now has an offer of its own and also holds one from B, so the test can show that copying
  // text ends both.
  pair.Clipboard(1).SetFiles({other / "c.txt"}, false);
  pair.Manager(1).HandleClipboardUpdate();
  ASSERT_TRUE(pair.AwaitSent(1, Type::kOffer));
  Settle();
  pair.OnEventThread(0, [](FileTransferManager::Impl& impl) {
    ASSERT_TRUE(impl.remote.remoteOffer) << "A holds B's offer";
  });

  pair.Clipboard(0).SetText();
  pair.Manager(0).HandleClipboardUpdate();
  ASSERT_TRUE(pair.AwaitSent(0, Type::kRevoke));
  Settle();
  const FileTransferPacket revoke = pair.SentBy(0, Type::kRevoke).at(0);
  EXPECT_EQ(revoke.code, 1);
  // The withdrawal names the offer it ends, so the peer can tell which one is meant.
  EXPECT_EQ(revoke.offerId, Offers().at(0).offerId);
  EXPECT_EQ(Offers().size(), 1u) << "text is not offered";
  pair.OnEventThread(0, [](FileTransferManager::Impl& impl) {
    EXPECT_FALSE(impl.remote.remoteOffer) << "B's offer is dropped with A's own list";
    EXPECT_FALSE(impl.localOffer);
  });
}

TEST_F(OfferTest, AnExplicitSyncResendsTheSameOfferButNothingOnceACutBegan) {
  struct Case {
    bool cut;
    bool transferStarted;
    // Counts all offers of the case, including the first one made by pair.Offer. An unchanged list
    // gives 2, that first offer and the repeat; a Cut already begun gives just the first.
    std::size_t offersAfterSync;
    const char* why;
  };
  const Case cases[] = {
      {false, false, 2, "an unchanged list is offered again with the same offer id"},
      {true, true, 1, "a Cut whose transfer began is not offered again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Both cases share one pair, and the sent list keeps growing. The first case starts at 0 and
    // ends at 2, so the second starts at 2 and may reach 3.
    const std::size_t before = Offers().size();
    ASSERT_TRUE(pair.Offer({source / "a.txt"}, c.cut));
    if (c.transferStarted) {
      // As the source does when the Cut's transfer starts: the offer is spent.
      pair.OnEventThread(0, [](FileTransferManager::Impl& impl) {
        // Remembers which clipboard state the Cut came from. The sync finds the same sequence
        // still on the clipboard and does not offer those files again.
        impl.cutSequence = impl.localOffer->sequence;
        impl.localOffer.reset();
      });
    }
    pair.Manager(0).PublishCurrentClipboard();
    Settle();
    const std::vector<FileTransferPacket> offers = Offers();
    ASSERT_EQ(offers.size() - before, c.offersAfterSync);
    if (c.offersAfterSync == 2) {
      // Compares the whole packets, so the repeat carries the same offer id and names, and the
      // peer can recognise the offer it already holds.
      EXPECT_EQ(offers.back(), offers[offers.size() - 2]);
    }
    pair.OnEventThread(
        0, [](FileTransferManager::Impl& impl) { EXPECT_FALSE(impl.explicitSyncPending); });
  }
}

TEST_F(OfferTest, AListHoldingTheMarkerIsNeverOffered) {
  // A file with the marker's name in an ordinary folder. It is listed next to a.txt, which could
  // be offered by itself, so the test shows that one marker rules out the whole list.
  const std::filesystem::path pasted = pair.Folder("pasted") / "QuillbayClipboard.transfer";
  std::ofstream(pasted) << "x";
  // Both ways to an offer are tried, as an explicit sync repeats lists that a plain update would
  // skip. Nothing may have been sent after either one.
  for (bool explicitSync : {false, true}) {
    SCOPED_TRACE(explicitSync ? "explicit sync" : "clipboard update");
    pair.Clipboard(0).SetFiles({source / "a.txt", pasted}, false);
    if (explicitSync) {
      pair.Manager(0).PublishCurrentClipboard();
    } else {
      pair.Manager(0).HandleClipboardUpdate();
    }
    Settle();
    EXPECT_TRUE(Offers().empty());
  }
}

TEST_F(OfferTest, AnOfferThatArrivesWhileTheUserCopiesIsIgnored) {
  Network::Testing::CapturedLog log;
  FileTransferPacket offer;
  offer.type = Type::kOffer;
  offer.offerId = NewTransferId();
  offer.names = {"a.txt"};
  // The clipboard moved on after the packet arrived.
  pair.Manager(1).Receive(ManagerPair::kSessions[1], offer, pair.Clipboard(1).Sequence() - 1);
  Settle();
  EXPECT_NE(log.Text().find("remote file clipboard offer ignored: local clipboard changed after "
                            "packet arrival"),
            std::string::npos);
  // The offer is neither held nor, as checked below, written to the clipboard as a marker, so the
  // user's own copy stays in place.
  pair.OnEventThread(
      1, [](FileTransferManager::Impl& impl) { EXPECT_FALSE(impl.remote.remoteOffer); });
  EXPECT_TRUE(pair.Clipboard(1).Files().empty()) << "no marker written";
}

}  // namespace
}  // namespace Quillbay::Components::Files
