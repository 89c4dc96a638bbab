#include "ui/bug_report/bug_report.h"

#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "network/log/log.h"
#include "ui/guid/guid_text.h"

namespace Quillbay::UI::BugReport {
namespace {

constexpr char kTag[] = "App";
constexpr MapiUlong kComposeFlags = kMapiLogonUi | kMapiDialog;

constexpr wchar_t kPreparationFailed[] =
    L"Could not save or prepare all log attachments. No email was opened.\r\n\r\nPlease check "
    L"free disk space and access to the application log and temporary folders, then try again.";

constexpr std::size_t kGuidTextLength = 38;  // "{" 8-4-4-4-12 "}", as StringFromGUID2 writes it.

// Removes the files directly inside `folder`, then the folder. Never recursive: remove() takes a
// link rather than what it points to, and a folder only when it is empty. Errors are ignored:
// nothing more can be done about them here.
void RemoveReportFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator entry(folder, ignored), end; !ignored && entry != end;
       entry.increment(ignored)) {
    entries.push_back(entry->path());
  }
  for (const std::filesystem::path& entry : entries) std::filesystem::remove(entry, ignored);
  std::filesystem::remove(folder, ignored);
}

bool IsReportFolderName(const std::wstring& name) {
  const std::wstring_view prefix = kReportFolderPrefix;
  return name.size() == prefix.size() + kGuidTextLength && name.starts_with(prefix) &&
         name[prefix.size()] == L'{' && name.back() == L'}';
}

// Removes the report folder when the attempt fails: no e-mail program holds its copies.
class ReportFolderRemover {
 public:
  explicit ReportFolderRemover(std::filesystem::path reportFolder)
      : folder(std::move(reportFolder)) {}
  ~ReportFolderRemover() {
    if (!kept) RemoveReportFolder(folder);
  }
  ReportFolderRemover(const ReportFolderRemover&) = delete;
  ReportFolderRemover& operator=(const ReportFolderRemover&) = delete;

  // The draft opened: its e-mail program may read the copies until the user sends it.
  void Keep() { kept = true; }

 private:
  const std::filesystem::path folder;
  bool kept = false;
};

// Every copy must be a regular file directly inside the report folder: the e-mail program
// attaches whatever path it is given.
void CheckSnapshot(const std::filesystem::path& folder,
                   const std::vector<std::filesystem::path>& copies) {
  for (const std::filesystem::path& copy : copies) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(copy, error);
    if (error && status.type() != std::filesystem::file_type::not_found) {
      throw std::filesystem::filesystem_error("status", copy, error);
    }
    if (copy.parent_path() != folder || status.type() != std::filesystem::file_type::regular) {
      throw std::runtime_error("Invalid attachment snapshot.");
    }
  }
}

std::wstring Subject(const std::wstring& version) {
  return L"Quillbay Clipboard " + version + L" - Bug Report";
}

std::wstring Body(const std::wstring& version) {
  return L"Please describe the problem and how to reproduce it:\r\n\r\n\r\nExpected "
         L"result:\r\n\r\nActual result:\r\n\r\nQuillbay Clipboard for Windows\r\nVersion: " +
         version +
         L"\r\n\r\nAttached logs may contain device names, network addresses, and file paths. "
         L"Please review the attachments before sending.\r\n";
}

std::wstring MapiFailureText(MapiUlong result, const std::wstring& recipient) {
  const std::wstring text =
      L"Could not open the email draft with all log attachments (MAPI error " +
      std::to_wstring(result) +
      L").\r\n\r\nPlease configure a desktop email app that supports Simple MAPI, then try again.";
  if (recipient.empty()) {
    return text + L" The logs are in %LOCALAPPDATA%\\QuillbayClipboard\\Logs.";
  }
  return text + L" You can also email the logs from %LOCALAPPDATA%\\QuillbayClipboard\\Logs to " +
         recipient + L".";
}

// Sends one e-mail with the copies attached; the strings the structures point into live here.
MapiUlong SendReport(MapiWindow owner, const std::wstring& version, const std::wstring& recipient,
                     const std::vector<std::filesystem::path>& copies, const MailSender& sender) {
  std::wstring name = recipient;
  std::wstring address = L"SMTP:" + recipient;
  std::wstring subject = Subject(version);
  std::wstring body = Body(version);
  std::vector<std::wstring> paths;
  std::vector<std::wstring> names;
  for (const std::filesystem::path& copy : copies) {
    paths.push_back(copy.wstring());
    names.push_back(copy.filename().wstring());
  }
  MapiRecipDescW recipientEntry{0, kMapiTo, name.data(), address.data(), 0, nullptr};
  std::vector<MapiFileDescW> files;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    files.push_back({0, 0, kMapiNoPosition, paths[i].data(), names[i].data(), nullptr});
  }
  MapiMessageW message{};
  message.lpszSubject = subject.data();
  message.lpszNoteText = body.data();
  // Without an address the draft has no recipient, and the e-mail program asks for one: an
  // entry "SMTP:" with an empty name would be a recipient that cannot be sent to.
  if (!recipient.empty()) {
    message.nRecipCount = 1;
    message.lpRecips = &recipientEntry;
  }
  message.nFileCount = static_cast<MapiUlong>(files.size());
  message.lpFiles = files.data();
  return sender(owner, message, kComposeFlags);
}

}  // namespace

std::filesystem::path CreateReportFolder() {
  std::wstring guid;
  switch (NewGuidText(guid)) {
    case GuidTextResult::kOk:
      break;
    case GuidTextResult::kCreateFailed:
      throw std::runtime_error("Could not create a report identifier.");
    case GuidTextResult::kFormatFailed:
      throw std::runtime_error("Could not create a report folder name.");
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / (kReportFolderPrefix + guid);
  if (!std::filesystem::create_directory(folder)) {
    throw std::runtime_error("Could not create the report folder.");
  }
  return folder;
}

void RemoveReportFolders() {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return;
  std::vector<std::filesystem::path> found;
  for (std::filesystem::directory_iterator entry(temporary, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code ignored;
    if (IsReportFolderName(entry->path().filename().wstring()) &&
        entry->symlink_status(ignored).type() == std::filesystem::file_type::directory) {
      found.push_back(entry->path());
    }
  }
  for (const std::filesystem::path& folder : found) RemoveReportFolder(folder);
}

BugReportResult Compose(MapiWindow owner, const std::wstring& version,
                        const std::wstring& recipient, LogCopier copier, MailSender sender) {
  if (!copier) copier = &Network::CopyLogFilesTo;
  if (!sender) sender = &SendMailWithMapi;
  Network::Log(kTag, "bug report requested; flushing logs before attachment snapshot");
  RemoveReportFolders();
  try {
    const std::filesystem::path folder = CreateReportFolder();
    ReportFolderRemover remover(folder);
    const std::vector<std::filesystem::path> copies = copier(folder);
    if (copies.empty()) throw std::runtime_error("No logs available.");
    CheckSnapshot(folder, copies);
    const MapiUlong result = SendReport(owner, version, recipient, copies, sender);
    const bool opened = result == kMapiSuccess || result == kMapiUserAbort;
    Network::Log(kTag,
                 "bug report compose returned mapiResult=" + std::to_string(result) +
                     " attachments=" + std::to_string(copies.size()),
                 opened ? Network::kLogInfo : Network::kLogError);
    if (!opened) return {2, MapiFailureText(result, recipient)};
    remover.Keep();
    return {0, {}};
  } catch (const std::exception& error) {
    Network::Log(kTag, std::string("bug report preparation failed reason=") + error.what(),
                 Network::kLogError);
    return {2, kPreparationFailed};
  }
}

}  // namespace Quillbay::UI::BugReport
