#pragma once
// Folds a log line that is written for every clipboard item (a relay that discards an older
// item, a write that a newer one supersedes) into one count a minute. The first line of a form
// in a minute goes out as it stands; the others of that minute are only counted, and the
// count goes out as one line, "<form> repeated=N seconds=S" (S: from the line that went out to
// the last one counted, rounded up), once the minute is over: before the next line of the
// form, at the first line logged anywhere after it (the logging front end asks every fold at
// most once a second), or when the fold is destroyed. A flood of one form then costs two lines
// a minute, and a quiet log reads as it did.
//
// Thread-safe. The sink is called with no lock of the fold held, on whichever thread logs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "network/log/log.h"

namespace Quillbay::Network {

class LogFold {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Receives each line that goes out.
  using Sink = std::function<void(const std::string& message, LogLevel level)>;

  static constexpr std::chrono::seconds kWindow{60};

  // Lines go to Log with `tag` (a string literal: it is kept), timed by the steady clock.
  explicit LogFold(const char* tag);
  LogFold(Sink sink, Clock clock);
  ~LogFold();  // Writes the counts not yet written.
  LogFold(const LogFold&) = delete;
  LogFold& operator=(const LogFold&) = delete;

  // Logs `message` unless a line of `form` went out less than a minute ago, and counts it
  // then. `form` is the line without its per-item fields, as the count line names it.
  void Log(const std::string& form, const std::string& message, LogLevel level = kLogInfo);

  // Writes the count of every form whose minute is over.
  void WriteDueCounts();

 private:
  struct Window {
    std::chrono::steady_clock::time_point since;  // When the form's last line went out.
    std::chrono::steady_clock::time_point last;   // When the last counted line came.
    std::uint64_t repeats = 0;                    // Lines counted since.
    LogLevel level = kLogInfo;                    // The highest level among them.
  };
  struct Out {
    std::string message;
    LogLevel level;
  };

  static Out CountLine(const std::string& form, const Window& window);
  void Emit(const Out& line) const noexcept;

  const Sink sink;
  const Clock clock;
  std::mutex mutex;                       // Guards windows.
  std::map<std::string, Window> windows;  // By form; a form leaves once its count is out.
};

// Asks every fold for its due counts, at most once a second whatever the number of callers;
// the logging front end calls it before each line.
void WriteDueLogFoldCounts() noexcept;

}  // namespace Quillbay::Network
