#pragma once
// A destination for the commit stage that lives in memory: a map of names to items, a clock
// the test moves, and scripted failures, so that every decision of the commit can be driven
// on both builds without a file system. Paths are kept as the commit builds them; Rel() gives
// them back relative to the destination with "/".

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "components/files/commit/commit_destination.h"
#include "components/files/protocol/strict_utf_conversion.h"

namespace Quillbay::Components::Files::Testing {

class FakeCommitDestination final : public CommitDestination {
 public:
  struct Item {
    bool folder = false;
    std::string content;  // Files: who put it there ("user", or the entry's relative path).
  };

  static constexpr wchar_t kRoot[] = L"dest";

  // `path` below the destination with "/" between parts; "" for the destination itself.
  static std::string Rel(std::wstring path) {
    for (wchar_t& c : path) {
      if (c == L'\\') c = L'/';
    }
    return path.size() > 5 ? Utf16ToUtf8(path.substr(5)) : std::string();
  }

  void AddUserFile(const std::string& relative) { items[Path(relative)] = {false, "user"}; }
  void AddUserFolder(const std::string& relative) { items[Path(relative)] = {true, ""}; }

  // The items below the destination by relative path, with their content ("/" for folders).
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    for (const auto& [path, item] : items) tree[Rel(path)] = item.folder ? "/" : item.content;
    return tree;
  }

  // The path of `relative` ("a/b") below the destination, as the commit joins it.
  static std::wstring Path(const std::string& relative) {
    std::wstring path = std::wstring(kRoot);
    if (relative.empty()) return path;
    path += static_cast<wchar_t>(std::filesystem::path::preferred_separator);
    for (wchar_t c : Utf8ToUtf16(relative)) {
      path += c == L'/' ? static_cast<wchar_t>(std::filesystem::path::preferred_separator) : c;
    }
    return path;
  }

  Result<Presence> Probe(const std::wstring& path, const char*) override {
    ++probes;
    const auto found = items.find(path);
    if (found == items.end()) return Presence::kAbsent;
    return found->second.folder ? Presence::kFolder : Presence::kOther;
  }

  Result<void> Install(FileTransferSession::Entry& entry, const std::wstring& path) override {
    ++installs;
    if (installFailure) {
      if (std::optional<Error> failure = installFailure(path)) return *failure;
    }
    if (items.contains(path)) return Error(6, "commit file without overwrite error=183");
    items[path] = {entry.packet.kind == 2, entry.packet.text};
    entry.staged = 0;
    return {};
  }

  Result<void> Merge(FileTransferSession::Entry&, const std::wstring& path) override {
    merged.push_back(Rel(path));
    return {};
  }

  Result<void> Pin(const std::wstring& path, bool isFolder, bool forReplace) override {
    pinned = path;
    pinnedForReplace = forReplace;
    EXPECT_EQ(items.at(path).folder, isFolder) << "pinned as the kind it is";
    return {};
  }

  Result<void> MovePinned(const std::wstring& path, const std::string& description) override {
    moves.push_back(description);
    const bool restoring = description.ends_with("operation=restore");
    if (restoring ? failRestore : failBackup)
      return Error(4, "commit file without overwrite error=5");
    if (items.contains(path)) return Error(6, "commit file without overwrite error=183");
    EXPECT_TRUE(pinnedForReplace) << "only a pin for a Replace moves";
    items[path] = items.at(pinned);
    items.erase(pinned);
    pinned = path;
    return {};
  }

  bool DeletePinnedOnRelease() override {
    deleteOnRelease = !failMarking;
    return deleteOnRelease;
  }

  void NoteBackup(const std::wstring& backupName, const std::string& originalPath) override {
    notes.emplace_back(backupName, originalPath);
  }

  void Unpin() override {
    if (deleteOnRelease) items.erase(pinned);
    deleteOnRelease = false;
    pinned.clear();
  }

  Clock::time_point Now() override { return now; }

  std::map<std::wstring, Item> items;
  std::vector<std::pair<std::wstring, std::string>> notes;  // Each NoteBackup, in order.
  Clock::time_point now{};
  // Given the target, a failure Install gives instead of its work, or none.
  std::function<std::optional<Error>(const std::wstring&)> installFailure;
  bool failBackup = false;
  bool failRestore = false;
  bool failMarking = false;

  int probes = 0;
  int installs = 0;
  std::vector<std::string> merged;  // Folders merged into, relative.
  std::vector<std::string> moves;   // Descriptions of the pinned item's moves.

 private:
  std::wstring pinned;
  bool pinnedForReplace = false;
  bool deleteOnRelease = false;
};

}  // namespace Quillbay::Components::Files::Testing
