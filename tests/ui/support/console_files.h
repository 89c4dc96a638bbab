#pragma once
// Peer consoles that move files, for the end-to-end tests and the file benchmark: a console
// with a temporary folder of its own (where its paste marker lives) and a folder for its user's
// files, the rows it reports, and the digests of a tree of files. Host build only.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "components/stores/hex_text.h"
#include "network/base/sha256.h"
#include "tests/network/support/netns_link.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"
#include "tests/ui/support/console_process.h"

namespace Quillbay::Testing {

// A console's folders: its data, its user's files, and its temporary folder.
struct PeerFolders {
  TempFolder data, home, temp;
};

inline std::vector<std::string> FilesConsole(
    const NetnsLink& link, int side, const PeerFolders& folders, const std::string& name,
    const ConsoleProcess::Options& options = ConsoleProcess::Options()) {
  std::vector<std::string> argv =
      ConsoleProcess::InNamespace(link, side, folders.data, name, options);
  // After "ip netns exec NAMESPACE".
  argv.insert(argv.begin() + 4, {"env", "TMPDIR=" + folders.temp.Path().string()});
  return argv;
}

inline std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A path as "copy files" takes it: in double quotes, spaces and all.
inline std::string Quoted(const std::filesystem::path& path) { return "\"" + Utf8(path) + "\""; }

inline std::string Sha256Of(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  Sha256Hasher hasher;
  std::vector<char> buffer(1 << 20);
  while (stream) {
    stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    hasher.Update(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                  static_cast<std::size_t>(stream.gcount()));
  }
  Sha256Digest digest{};
  if (!hasher.Finish(digest)) return "unavailable";
  return Components::ToLowerHex(digest.data(), digest.size());
}

// Every entry below `top`, by its path relative to `top`: "folder", or the file's SHA-256.
inline std::map<std::string, std::string> TreeDigests(const std::filesystem::path& top) {
  std::map<std::string, std::string> digests;
  std::error_code failure;
  for (std::filesystem::recursive_directory_iterator entry(top, failure), end;
       !failure && entry != end; entry.increment(failure)) {
    const std::string relative = Utf8(entry->path().lexically_relative(top));
    digests[relative] = entry->is_directory() ? "folder" : Sha256Of(entry->path());
  }
  return digests;
}

// `bytes` of data that no two offsets share, quickly.
inline void WriteData(const std::filesystem::path& path, std::uint64_t bytes, std::uint64_t seed) {
  std::ofstream file(path, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB.
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::uint64_t written = 0; written < bytes;) {
    for (std::uint64_t& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const std::uint64_t size = std::min<std::uint64_t>(bytes - written, block.size() * 8);
    file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(size));
    written += size;
  }
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline bool IsTransferLine(const std::string& line, const std::string& direction) {
  return StartsWith(line, "transfer id=") && LineField(line, "dir") == direction;
}

inline int PhaseOf(const std::string& line) {
  const std::string phase = LineField(line, "phase");
  return phase.empty() ? -1 : std::stoi(phase);
}

// The first line written from line `from` on that `match` accepts; empty after `limit`.
inline std::string LineSince(ConsoleProcess& console, std::size_t from,
                             const std::function<bool(const std::string&)>& match,
                             std::chrono::milliseconds limit = kConsoleLimit) {
  std::size_t index = 0;
  return console.Process().WaitForLine(
      [&](const std::string& line) { return index++ >= from && match(line); }, limit);
}

// The first row line in `direction` that reached a final phase (8 completed, 9 cancelled,
// 10 failed) from line `from` on.
inline std::string FinalRowSince(ConsoleProcess& console, std::size_t from,
                                 const std::string& direction,
                                 std::chrono::milliseconds limit = kConsoleLimit) {
  return LineSince(
      console, from,
      [&](const std::string& line) {
        return IsTransferLine(line, direction) && PhaseOf(line) >= 8;
      },
      limit);
}

inline std::size_t Mark(ConsoleProcess& console) { return console.Process().Lines().size(); }

// Whether the console's status line shows file transfer ready with every peer.
inline bool FileTransferReady(ConsoleProcess& console, std::size_t peers) {
  const std::string line = console.Ask("transfers", "transfers ");
  std::size_t ready = 0;
  for (std::size_t at = line.find("File transfer: ready"); at != std::string::npos;
       at = line.find("File transfer: ready", at + 1)) {
    ++ready;
  }
  return ready == peers;
}

// Every line of a console's log files.
inline std::string LogsOf(const PeerFolders& folders) {
  std::string text;
  std::error_code failure;
  for (const auto& entry : std::filesystem::directory_iterator(folders.data / "Logs", failure)) {
    std::ifstream file(entry.path(), std::ios::binary);
    text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return text;
}

// Alpha on side 0 connects to Beta on side 1 (both just started, accepting first pairings);
// both end up ready for file transfer.
inline ::testing::AssertionResult AlphaAndBetaReady(ConsoleProcess& alpha, ConsoleProcess& beta) {
  const std::string betaId = IdOf(beta.Next("ready port=15040 id="));
  if (IdOf(alpha.Next("ready port=15040 id=")).empty() || betaId.empty() ||
      !WaitUntilListed(alpha, betaId)) {
    return ::testing::AssertionFailure() << alpha.Transcript() << beta.Transcript();
  }
  alpha.Send("connect Beta");
  if (alpha.Next("state 3 Connected to 1 devices").empty() ||
      beta.Next("state 3 Connected to 1 devices").empty()) {
    return ::testing::AssertionFailure() << alpha.Transcript() << beta.Transcript();
  }
  if (!WaitUntil([&] { return FileTransferReady(alpha, 1) && FileTransferReady(beta, 1); })) {
    return ::testing::AssertionFailure() << alpha.Transcript() << beta.Transcript();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace Quillbay::Testing
