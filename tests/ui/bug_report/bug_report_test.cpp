// The bug report's e-mail with a fake log copier and a fake Simple MAPI sender: the exact
// message and flags, with and without a support address, what each MAPI result means, every
// preparation failure, and the report folder: kept while the e-mail program may read it, gone
// after a failure, and gone at the next report.
#include "ui/bug_report/bug_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <stdexcept>

#include "network/base/text_encoding.h"
#include "network/log/log.h"
#include "tests/network/support/captured_log.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::UI::BugReport {
namespace {

using Network::Testing::CapturedLog;

// The bare address, which Compose is expected to use unchanged as the recipient's name and with
// "SMTP:" in front as the recipient's address.
constexpr wchar_t kRecipient[] = L"support@quillbay.example";
// An arbitrary handle value. The fake sender only records it, so no window has to exist; the test
// checks that it arrives unchanged.
constexpr MapiWindow kOwner = 0x1234;

// The version is spelled out in this text, so a test that compares the body has to pass L"2.6" to
// Compose.
const std::wstring kBody =
    L"Please describe the problem and how to reproduce it:\r\n\r\n\r\nExpected result:\r\n\r\n"
    L"Actual result:\r\n\r\nQuillbay Clipboard for Windows\r\nVersion: 2.6\r\n\r\nAttached logs "
    L"may contain device names, network addresses, and file paths. Please review the "
    L"attachments before sending.\r\n";
// The same text is expected for every failure before the e-mail program answers. The particular
// reason appears only in the log line, which is why the tests below check both.
const std::wstring kPreparationText =
    L"Could not save or prepare all log attachments. No email was opened.\r\n\r\nPlease check "
    L"free disk space and access to the application log and temporary folders, then try again.";

// Builds the failure text for a report with a support address, which is why the address is part of
// it. The number is passed as decimal text, so 26 gives "(MAPI error 26)". Without an address the
// ending differs, and that test spells out its own text.
std::wstring MapiText(const std::wstring& number) {
  return L"Could not open the email draft with all log attachments (MAPI error " + number +
         L").\r\n\r\nPlease configure a desktop email app that supports Simple MAPI, then try "
         L"again. You can also email the logs from %LOCALAPPDATA%\\QuillbayClipboard\\Logs to "
         L"support@quillbay.example.";
}

// Constructing a std::wstring from a null pointer is undefined, so a null field becomes the
// visible text "(null)". A missing field then fails a comparison instead of crashing the test.
std::wstring Text(const wchar_t* text) { return text == nullptr ? L"(null)" : text; }

// What the sender was given, copied out while the structures were alive.
struct SentMail {
  MapiWindow owner = 0;
  MapiUlong flags = 0;
  // A shallow copy: its pointers refer to memory that is only sure to live during the sender's
  // call. Afterwards the tests read its numbers and compare pointers with null; the texts come
  // from the string copies below.
  MapiMessageW message{};
  std::wstring subject, body, recipientName, recipientAddress;
  // Filled only when the message has exactly one recipient, otherwise left zeroed. Check
  // nRecipCount before relying on it.
  MapiRecipDescW recipient{};
  std::vector<MapiFileDescW> files;
  std::vector<std::wstring> paths, names;
  // Parallel to files, paths and names: index i describes the same attachment in all four.
  std::vector<bool> filesExisted;
};

// Connects the two fakes to the checks. Copier records the folder that Compose hands it in
// reportFolder, and Sender records the message in sent. Both lambdas capture this, so they must
// not outlive the fixture, and each further Compose overwrites what the previous one left.
class BugReportTest : public ::testing::Test {
 protected:
  // Writes `count` log copies into the report folder it is given.
  LogCopier Copier(int count) {
    // The count is captured by value because the parameter is gone by the time Compose calls the
    // lambda.
    return [this, count](const std::filesystem::path& folder) {
      reportFolder = folder;
      std::vector<std::filesystem::path> copies;
      for (int i = 1; i <= count; ++i) {
        // The day is a fixed 0 followed by i, so Copier(2) makes names ending in 01.log and
        // 02.log. Counts up to 9 keep the two-digit day.
        copies.push_back(folder / ("QuillbayClipboard-2025-03-0" + std::to_string(i) + ".log"));
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before Compose looks at it.
        std::ofstream(copies.back()) << "a log line\n";
      }
      return copies;
    };
  }
  MailSender Sender(MapiUlong result) {
    return [this, result](MapiWindow owner, MapiMessageW& message, MapiUlong flags) {
      SentMail mail;
      mail.owner = owner;
      mail.flags = flags;
      mail.message = message;
      mail.subject = Text(message.lpszSubject);
      mail.body = Text(message.lpszNoteText);
      // With no recipient lpRecips is expected to be null, so it is followed only when the count
      // is one.
      if (message.nRecipCount == 1) {
        mail.recipient = *message.lpRecips;
        mail.recipientName = Text(message.lpRecips->lpszName);
        mail.recipientAddress = Text(message.lpRecips->lpszAddress);
      }
      for (MapiUlong i = 0; i < message.nFileCount; ++i) {
        mail.files.push_back(message.lpFiles[i]);
        mail.paths.push_back(Text(message.lpFiles[i].lpszPathName));
        mail.names.push_back(Text(message.lpFiles[i].lpszFileName));
        // Existence is recorded during the call, because after a failing result Compose removes
        // the folder and a later look could not tell whether the file had been there.
        mail.filesExisted.push_back(std::filesystem::exists(mail.paths.back()));
      }
      // Set only when the sender really ran, so an empty sent proves that no e-mail was attempted.
      sent = std::move(mail);
      return result;
    };
  }
  void ExpectReportFolderGone() { ExpectReportFolder(false); }
  // A draft that opened keeps its copies for the e-mail program, until the next report.
  void ExpectReportFolderKept() { ExpectReportFolder(true); }
  // Checks both whether the folder exists and that it was made in the right place under the right
  // kind of name. An ASSERT in here ends only this helper, not the test that called it.
  void ExpectReportFolder(bool kept) {
    // An empty path does not exist either, so without this check a copier that never ran would
    // pass for a folder that was removed.
    ASSERT_FALSE(reportFolder.empty()) << "the copier was not called";
    EXPECT_EQ(std::filesystem::exists(reportFolder), kept) << reportFolder;
    // Windows' temporary folder ends in a separator; a folder made in it has no such end.
    EXPECT_EQ(reportFolder.parent_path(),
              (std::filesystem::temp_directory_path() / "report").parent_path());
    const std::wstring name = reportFolder.filename().wstring();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the name begins with the prefix.
    EXPECT_EQ(name.rfind(kReportFolderPrefix, 0), 0u) << WideToUtf8(name);
    // The 38 characters after the prefix are a GUID in braces: 32 hexadecimal digits, 4 hyphens
    // and 2 braces.
    EXPECT_EQ(name.size(), std::wstring(kReportFolderPrefix).size() + 38);
  }

  // Set by the fake copiers. A test that uses the default copier has to derive it from an
  // attachment's path before it calls the folder checks.
  std::filesystem::path reportFolder;
  std::optional<SentMail> sent;
};

TEST_F(BugReportTest, TheMessageAttachesEveryCopyToOneRecipient) {
  CapturedLog log;
  const BugReportResult result = Compose(kOwner, L"2.6", kRecipient, Copier(2), Sender(0));
  // Taken before the second Compose below, so the lines hold the log of the first report alone.
  const std::string lines = log.Text();
  EXPECT_EQ(result.status, 0u);
  EXPECT_EQ(result.message, L"");
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->owner, kOwner);
  // MAPI_LOGON_UI is 1 and MAPI_DIALOG is 8, together 9: the program may ask for a logon and shows
  // the draft instead of sending it unseen.
  EXPECT_EQ(sent->flags, 9u) << "MAPI_LOGON_UI | MAPI_DIALOG";

  const MapiMessageW& message = sent->message;
  EXPECT_EQ(message.ulReserved, 0u);
  EXPECT_EQ(sent->subject, L"Quillbay Clipboard 2.6 - Bug Report");
  EXPECT_EQ(sent->body, kBody);
  EXPECT_EQ(message.lpszMessageType, nullptr);
  EXPECT_EQ(message.lpszDateReceived, nullptr);
  EXPECT_EQ(message.lpszConversationID, nullptr);
  EXPECT_EQ(message.flFlags, 0u);
  EXPECT_EQ(message.lpOriginator, nullptr);
  // An ASSERT, because the recipient fields compared next were copied only if the count is one.
  ASSERT_EQ(message.nRecipCount, 1u);
  EXPECT_EQ(sent->recipient.ulReserved, 0u);
  EXPECT_EQ(sent->recipient.ulRecipClass, 1u) << "MAPI_TO";
  EXPECT_EQ(sent->recipientName, kRecipient);
  EXPECT_EQ(sent->recipientAddress, L"SMTP:support@quillbay.example");
  EXPECT_EQ(sent->recipient.ulEIDSize, 0u);
  EXPECT_EQ(sent->recipient.lpEntryID, nullptr);

  // An ASSERT, because the loop indexes two entries of each vector.
  ASSERT_EQ(message.nFileCount, 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::wstring name = L"QuillbayClipboard-2025-03-0" + std::to_wstring(i + 1) + L".log";
    EXPECT_EQ(sent->files[i].ulReserved, 0u);
    EXPECT_EQ(sent->files[i].flFlags, 0u);
    // In Simple MAPI the position -1, here as an unsigned number, means that the attachment has no
    // place of its own in the body text.
    EXPECT_EQ(sent->files[i].nPosition, 0xFFFFFFFFu);
    EXPECT_EQ(sent->paths[i], (reportFolder / name).wstring());
    EXPECT_EQ(sent->names[i], name);
    EXPECT_EQ(sent->files[i].lpFileType, nullptr);
    EXPECT_TRUE(sent->filesExisted[i]) << "the copy exists while the e-mail program reads it";
  }
  ExpectReportFolderKept();
  // Kept as a copy because the next Compose makes its copier overwrite reportFolder, and the old
  // folder has to be checked after that.
  const std::filesystem::path first = reportFolder;
  EXPECT_TRUE(std::filesystem::exists(first / sent->names[0])) << "after the call returned too";

  const std::size_t requested =
      lines.find("[App][INFO] bug report requested; flushing logs before attachment snapshot");
  const std::size_t returned =
      lines.find("[App][INFO] bug report compose returned mapiResult=0 attachments=2");
  EXPECT_NE(requested, std::string::npos) << lines;
  EXPECT_NE(returned, std::string::npos) << lines;
  // The flush is announced before the e-mail result. A line that is not found gives npos, the
  // largest value, so this order alone would accept a missing second line; the two checks above
  // rule that out.
  EXPECT_LT(requested, returned);

  // The next report removes the folder of this one.
  EXPECT_EQ(Compose(kOwner, L"2.6", kRecipient, Copier(1), Sender(1)).status, 0u);
  EXPECT_FALSE(std::filesystem::exists(first));
  ExpectReportFolderKept();
  // Stands in for the next report, so that the test leaves no folder behind.
  RemoveReportFolders();
  ExpectReportFolderGone();
}

// A build without a support address: the draft has no recipient, so that the e-mail program asks
// for one, and the failure text names no address ("... to ." before).
TEST_F(BugReportTest, WithoutASupportAddressTheDraftHasNoRecipientAndTheTextNoAddress) {
  // This draft counts as opened, so its folder stays until the failing report below, which removes
  // it before its own goes too.
  EXPECT_EQ(Compose(kOwner, L"2.6", L"", Copier(1), Sender(0)).status, 0u);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->message.nRecipCount, 0u);
  // Count and pointer have to agree: a MAPI client gets neither an array without entries nor a
  // recipient with an empty address.
  EXPECT_EQ(sent->message.lpRecips, nullptr);
  EXPECT_EQ(sent->message.nFileCount, 1u);

  const BugReportResult failed = Compose(kOwner, L"2.6", L"", Copier(1), Sender(26));
  EXPECT_EQ(failed.status, 2u);
  EXPECT_EQ(failed.message,
            L"Could not open the email draft with all log attachments (MAPI error 26).\r\n\r\n"
            L"Please configure a desktop email app that supports Simple MAPI, then try again. The "
            L"logs are in %LOCALAPPDATA%\\QuillbayClipboard\\Logs.");
  ExpectReportFolderGone();
}

// Runs one report per MAPI result and checks status, text, log level and folder together. Results
// 0 and 1 give status 0, no text and an INFO line; everything else gives status 2, the numbered
// text and an ERROR line.
TEST_F(BugReportTest, MapiResultsOtherThanSentOrAbandonedAreFailures) {
  struct Case {
    MapiUlong result;
    std::uint32_t status;
    std::wstring message;
    std::string logLine;
  };
  // The largest value shows that the number is printed unsigned, as 4294967295 and not as -1, in
  // both the message and the log. The successes come first, so the folder each one keeps is
  // removed by a later report.
  const Case cases[] = {
      {0, 0, L"", "[App][INFO] bug report compose returned mapiResult=0 attachments=1"},
      {1, 0, L"", "[App][INFO] bug report compose returned mapiResult=1 attachments=1"},
      {2, 2, MapiText(L"2"), "[App][ERROR] bug report compose returned mapiResult=2 attachments=1"},
      {26, 2, MapiText(L"26"),
       "[App][ERROR] bug report compose returned mapiResult=26 attachments=1"},
      {0xFFFFFFFF, 2, MapiText(L"4294967295"),
       "[App][ERROR] bug report compose returned mapiResult=4294967295 attachments=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    CapturedLog log;
    const BugReportResult result = Compose(kOwner, L"2.6", kRecipient, Copier(1), Sender(c.result));
    const std::string lines = log.Text();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.message, c.message);
    EXPECT_NE(lines.find(c.logLine), std::string::npos) << lines;
    // Only a report with status 0 keeps its folder; after status 2 it must be gone by the time
    // Compose returns.
    ExpectReportFolder(c.status == 0);
  }
}

// Each case supplies a copier that fails in its own way. The user gets the same text each time,
// the log names the reason, the sender is not called and the report folder is gone.
TEST_F(BugReportTest, PreparationFailuresOpenNoEmail) {
  Testing::TempFolder elsewhere;
  // Named like a real log copy, so that only its place outside the report folder can be the ground
  // for refusing it.
  const std::filesystem::path outside = elsewhere / "QuillbayClipboard-2025-03-01.log";
  std::ofstream(outside) << "a log line\n";
  struct Case {
    const char* why;
    LogCopier copier;
    std::string reason;
  };
  const Case cases[] = {
      {"file logging is off",
       [this](const std::filesystem::path& folder) -> std::vector<std::filesystem::path> {
         // Recorded before the throw; otherwise the folder check after the loop's Compose would
         // have no path to look at.
         reportFolder = folder;
         throw std::runtime_error("File logging is not available.");
       },
       "File logging is not available."},
      {"no log files",
       [this](const std::filesystem::path& folder) {
         reportFolder = folder;
         return std::vector<std::filesystem::path>{};
       },
       "No logs available."},
      {"a copy outside the report folder",
       [this, outside](const std::filesystem::path& folder) {
         reportFolder = folder;
         // One valid copy comes first, so the case shows that a single bad path refuses the whole
         // list instead of being dropped from it.
         std::vector<std::filesystem::path> copies = Copier(1)(folder);
         copies.push_back(outside);
         return copies;
       },
       "Invalid attachment snapshot."},
      {"a folder instead of a file",
       [this](const std::filesystem::path& folder) {
         reportFolder = folder;
         // It lies inside the report folder and exists, so only its being a directory is wrong. As
         // it is empty, the report folder is still expected to go completely.
         std::filesystem::create_directory(folder / "logs");
         return std::vector<std::filesystem::path>{folder / "logs"};
       },
       "Invalid attachment snapshot."},
      {"a copy that does not exist",
       [this](const std::filesystem::path& folder) {
         reportFolder = folder;
         return std::vector<std::filesystem::path>{folder / "QuillbayClipboard-2025-03-01.log"};
       },
       "Invalid attachment snapshot."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Cleared for each case, so that a path left by the previous copier cannot hide that this one
    // was not called.
    reportFolder.clear();
    sent.reset();
    CapturedLog log;
    // The sender would answer success, so a status of 2 can come only from the preparation.
    const BugReportResult result = Compose(kOwner, L"2.6", kRecipient, c.copier, Sender(0));
    const std::string lines = log.Text();
    EXPECT_EQ(result.status, 2u);
    EXPECT_EQ(result.message, kPreparationText);
    EXPECT_FALSE(sent.has_value()) << "no e-mail program was started";
    EXPECT_NE(lines.find("[App][ERROR] bug report preparation failed reason=" + c.reason),
              std::string::npos)
        << lines;
    ExpectReportFolderGone();
  }
  EXPECT_TRUE(std::filesystem::exists(outside)) << "a file outside is never removed";
}

// An exception gives no MAPI result to report, so Compose is expected to catch it, log its text as
// the reason and answer with the preparation text instead of a numbered one.
TEST_F(BugReportTest, ASenderThatThrowsIsAPreparationFailure) {
  CapturedLog log;
  const BugReportResult result = Compose(kOwner, L"2.6", kRecipient, Copier(1),
                                         [](MapiWindow, MapiMessageW&, MapiUlong) -> MapiUlong {
                                           throw std::runtime_error("client vanished");
                                         });
  const std::string lines = log.Text();
  EXPECT_EQ(result.status, 2u);
  EXPECT_EQ(result.message, kPreparationText);
  EXPECT_NE(lines.find("[App][ERROR] bug report preparation failed reason=client vanished"),
            std::string::npos)
      << lines;
  ExpectReportFolderGone();
}

TEST_F(BugReportTest, TheDefaultCopierAttachesTheDailyLogFiles) {
  CapturedLog log;
  // Writes a line first, so that there is a daily log file for the default copier to find.
  Network::Log("App", "a line for the report");
  // A null copier selects the default one.
  const BugReportResult result = Compose(kOwner, L"2.6", kRecipient, nullptr, Sender(1));
  log.Text();
  EXPECT_EQ(result.status, 0u);
  ASSERT_TRUE(sent.has_value());
  ASSERT_EQ(sent->names.size(), 1u);
  EXPECT_EQ(sent->names[0].rfind(L"QuillbayClipboard-", 0), 0u) << WideToUtf8(sent->names[0]);
  EXPECT_TRUE(sent->filesExisted[0]);
  // No fake copier ran to record the folder, so it is taken from the attachment's path for the
  // check below.
  reportFolder = std::filesystem::path(sent->paths[0]).parent_path();
  ExpectReportFolderKept();
  RemoveReportFolders();
}

TEST_F(BugReportTest, WithFileLoggingOffTheDefaultCopierFails) {
  Network::DisableFileLogging();
  const BugReportResult result = Compose(kOwner, L"2.6", kRecipient, nullptr, Sender(0));
  EXPECT_EQ(result.status, 2u);
  EXPECT_EQ(result.message, kPreparationText);
  // No fake copier ran here, so reportFolder is empty and the folder checks cannot be used; an
  // unset sender record is the proof that no e-mail was opened.
  EXPECT_FALSE(sent.has_value());
}

TEST(ReportFolderTest, EachReportGetsANewEmptyFolder) {
  const std::filesystem::path first = CreateReportFolder();
  const std::filesystem::path second = CreateReportFolder();
  EXPECT_NE(first, second);
  for (const std::filesystem::path& folder : {first, second}) {
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    const std::wstring name = folder.filename().wstring();
    EXPECT_EQ(name.substr(0, 25), L"QuillbayClipboard-Report-");
    // The prefix has 25 characters and the GUID with its braces 38, so a name has 63, with the
    // opening brace at index 25.
    EXPECT_EQ(name.size(), 25u + 38u);
    EXPECT_EQ(name[25], L'{');
    EXPECT_EQ(name.back(), L'}');
    // This remove is not recursive and would throw on a folder with content, which is enough as
    // both are empty.
    std::filesystem::remove(folder);
  }
}

// Only what earlier reports made goes: folders named as a report folder is named, with the
// files directly inside them. A look-alike name, a file, a link's target and what lies in a
// folder inside a report folder are left.
TEST(ReportFolderTest, EarlierReportFoldersAreRemovedAndNothingElse) {
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
  const std::filesystem::path earlier = CreateReportFolder();
  std::ofstream(earlier / "QuillbayClipboard-2025-03-01.log") << "a log line\n";
  // Its name qualifies, but the file in the inner folder keeps it from being emptied by a removal
  // that takes only the files directly inside.
  const std::filesystem::path nested = CreateReportFolder();
  std::filesystem::create_directory(nested / "inner");
  std::ofstream(nested / "inner" / "kept.txt") << "kept";
  const std::filesystem::path lookAlike = temporary / "QuillbayClipboard-Report-notes";
  std::filesystem::create_directory(lookAlike);
  // The name is a complete report folder name, so only its being a file can save it.
  const std::filesystem::path file =
      temporary / "QuillbayClipboard-Report-{00000000-0000-0000-0000-000000000000}";
  std::ofstream(file) << "not a folder";
  Testing::TempFolder outside;
  std::ofstream(outside / "keep.txt") << "kept";
  const std::filesystem::path link =
      temporary / "QuillbayClipboard-Report-{11111111-1111-1111-1111-111111111111}";
  // Creating a symbolic link can need a privilege on Windows. The overload with an error code does
  // not throw, so the rest of the test runs where links are not allowed.
  std::error_code noLinks;
  std::filesystem::create_directory_symlink(outside.Path(), link, noLinks);

  RemoveReportFolders();
  EXPECT_FALSE(std::filesystem::exists(earlier));
  EXPECT_TRUE(std::filesystem::exists(nested / "inner" / "kept.txt")) << "never recursive";
  EXPECT_TRUE(std::filesystem::exists(lookAlike));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt")) << "a link is never followed";
  // What RemoveReportFolders has to leave is cleaned up by hand here, or it would stay in the
  // shared temporary folder and meet the next run.
  std::filesystem::remove_all(nested);
  std::filesystem::remove(lookAlike);
  std::filesystem::remove(file);
  std::filesystem::remove(link, noLinks);
}

}  // namespace
}  // namespace Quillbay::UI::BugReport
