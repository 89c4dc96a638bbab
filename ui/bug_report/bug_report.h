#pragma once
// The e-mail bug report: the daily log files are flushed and copied into a fresh report folder
// under the temporary folder, and a new e-mail to the support address (none when the build has
// no support address: the e-mail program asks for one), with a fixed subject and body and the
// copies attached, opens in the user's e-mail program through Simple MAPI. An e-mail program may
// read the attachments after the call returned, so the report folder of a draft that opened is
// removed at the next report or the next start; one of a report that failed goes at once.
// Compose blocks while the draft window is open: it runs on a thread of its own, not the UI's.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/bug_report/simple_mapi.h"

namespace Quillbay::UI::BugReport {

struct BugReportResult {
  // 0: the e-mail program opened and closed normally (sent, or abandoned by the user);
  // 2: the report failed and `message` says what to do instead.
  std::uint32_t status = 0;
  std::wstring message;
};

// Copies the log files into the given folder and returns the copies' paths.
using LogCopier =
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& folder)>;
using MailSender =
    std::function<MapiUlong(MapiWindow owner, MapiMessageW& message, MapiUlong flags)>;

inline constexpr wchar_t kReportFolderPrefix[] = L"QuillbayClipboard-Report-";

// Writes the report: an empty copier is Network::CopyLogFilesTo, an empty sender
// SendMailWithMapi. `recipient` is the support address; empty, the e-mail has no recipient and
// the failure text names no address. Report folders of earlier reports are removed first. A
// failure of the standard library's exception family (a copier's or sender's included) never
// leaves it: it is logged and becomes status 2 with the preparation text.
BugReportResult Compose(MapiWindow owner, const std::wstring& version,
                        const std::wstring& recipient, LogCopier copier, MailSender sender);

// A new, empty folder "QuillbayClipboard-Report-" followed by a new GUID in the temporary
// folder. Throws std::runtime_error or std::filesystem::filesystem_error.
std::filesystem::path CreateReportFolder();

// Removes the report folders that earlier reports left in the temporary folder: the files
// directly inside each, then the folder. Nothing else, and never a link's target; errors are
// ignored. Run at each report and at the program's start.
void RemoveReportFolders();

}  // namespace Quillbay::UI::BugReport
