#pragma once
// The e-mail bug report: the daily log files are flushed and copied into a fresh report folder
// under the temporary folder, and a new e-mail to the support address, with a fixed subject and
// body and the copies attached, opens in the user's e-mail program through Simple MAPI. The
// report folder is removed again as soon as the e-mail call returns, whatever the outcome. Runs
// on the UI thread and blocks it while the draft window is open.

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
// SendMailWithMapi. `recipient` is the support address. A failure of the standard library's
// exception family (a copier's or sender's included) never leaves it: it is logged and becomes
// status 2 with the preparation text.
BugReportResult Compose(MapiWindow owner, const std::wstring& version,
                        const std::wstring& recipient, LogCopier copier, MailSender sender);

// A new, empty folder "QuillbayClipboard-Report-" followed by a new GUID in the temporary
// folder. Throws std::runtime_error or std::filesystem::filesystem_error.
std::filesystem::path CreateReportFolder();

}  // namespace Quillbay::UI::BugReport
