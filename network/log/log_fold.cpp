#include "network/log/log_fold.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace Quillbay::Network {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kVisitInterval = std::chrono::seconds(1);

// The folds alive in the process, so that a count whose form went quiet still goes out about
// a minute after its first line, and not hours later with the next line of its form.
struct FoldList {
  std::mutex mutex;  // Guards folds; held while they are asked.
  std::vector<LogFold*> folds;
  std::atomic<SteadyClock::rep> nextVisit{0};  // Steady-clock ticks.
};

// Never destroyed: folds may be destroyed, and lines logged, while statics are torn down.
FoldList& Folds() {
  static FoldList* list = new FoldList;
  return *list;
}

// Set while this thread asks the folds: their counts are logged, and must not ask again.
thread_local bool askingFolds = false;

}  // namespace

LogFold::LogFold(const char* tag)
    : LogFold(
          [tag](const std::string& message, LogLevel level) { Network::Log(tag, message, level); },
          [] { return SteadyClock::now(); }) {}

LogFold::LogFold(Sink sink, Clock clock) : sink(std::move(sink)), clock(std::move(clock)) {
  FoldList& list = Folds();
  std::lock_guard lock(list.mutex);
  list.folds.push_back(this);
}

LogFold::~LogFold() {
  {
    FoldList& list = Folds();
    std::lock_guard lock(list.mutex);
    std::erase(list.folds, this);
  }
  std::vector<Out> counts;
  {
    std::lock_guard lock(mutex);
    for (const auto& [form, window] : windows) {
      if (window.repeats > 0) counts.push_back(CountLine(form, window));
    }
  }
  for (const Out& line : counts) Emit(line);
}

void LogFold::Log(const std::string& form, const std::string& message, LogLevel level) {
  std::vector<Out> out;
  {
    std::lock_guard lock(mutex);
    const SteadyClock::time_point now = clock();
    const auto [found, added] = windows.try_emplace(form);
    Window& window = found->second;
    if (!added && now - window.since < kWindow) {
      ++window.repeats;
      window.last = now;
      window.level = std::max(window.level, level);
      return;
    }
    if (window.repeats > 0) out.push_back(CountLine(form, window));
    window = Window{now, now, 0, level};
  }
  out.push_back({message, level});
  for (const Out& line : out) Emit(line);
}

void LogFold::WriteDueCounts() {
  std::vector<Out> counts;
  {
    std::lock_guard lock(mutex);
    const SteadyClock::time_point now = clock();
    std::erase_if(windows, [&](const auto& entry) {
      const auto& [form, window] = entry;
      if (now - window.since < kWindow) return false;
      if (window.repeats > 0) counts.push_back(CountLine(form, window));
      return true;
    });
  }
  for (const Out& line : counts) Emit(line);
}

LogFold::Out LogFold::CountLine(const std::string& form, const Window& window) {
  const auto span = window.last - window.since;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  if (seconds < span) ++seconds;
  return {form + " repeated=" + std::to_string(window.repeats) +
              " seconds=" + std::to_string(seconds.count()),
          window.level};
}

void LogFold::Emit(const Out& line) const noexcept {
  try {
    sink(line.message, line.level);
  } catch (...) {
    // Logging never fails its caller; the line is lost.
  }
}

void WriteDueLogFoldCounts() noexcept {
  if (askingFolds) return;
  FoldList& list = Folds();
  const SteadyClock::rep now = SteadyClock::now().time_since_epoch().count();
  SteadyClock::rep due = list.nextVisit.load(std::memory_order_relaxed);
  if (now < due) return;
  const SteadyClock::rep next =
      now + std::chrono::duration_cast<SteadyClock::duration>(kVisitInterval).count();
  if (!list.nextVisit.compare_exchange_strong(due, next, std::memory_order_relaxed)) return;
  askingFolds = true;
  try {
    std::lock_guard lock(list.mutex);
    for (LogFold* fold : list.folds) fold->WriteDueCounts();
  } catch (...) {
  }
  askingFolds = false;
}

}  // namespace Quillbay::Network
