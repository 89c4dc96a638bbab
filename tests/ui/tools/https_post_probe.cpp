// The windows build's web client for the host build's tests, which run it under Wine against
// their HTTPS test server. One command a line on standard input, answered by name=value lines
// and "done":
//   sync TIMEOUT_MS URL BODY       PostJson
//   async URL BODY                 PostJsonAsync
//   async-cancel URL BODY          PostJsonAsync; prints "started", then sets the cancel flag
//                                  when a "cancel" line arrives
//   cancelled URL BODY             PostJsonAsync with the flag already set
// Answers: status=, error=, retryAfter=, bodyBytes=, body=, elapsedMs= (the whole call),
// cancelToReturnMs= (async-cancel), and log= for each line the call logged.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "network/base/text_encoding.h"
#include "network/log/log.h"
#include "tests/support/read_file.h"
#include "ui/web/http_json_client.h"

namespace {

using namespace Quillbay;
using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::filesystem::path LogFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temp);
  return std::filesystem::path(temp) /
         (L"quillbay-probe-log-" + std::to_wstring(GetCurrentProcessId()));
}

void Print(const std::string& line) {
  std::cout << line << "\n";
  std::cout.flush();
}

void PrintResult(const UI::HttpJsonResponse& response, long long elapsedMs,
                 const std::filesystem::path& logs) {
  Print("status=" + std::to_string(response.status));
  Print("error=" + WideToUtf8Replacing(response.error));
  char retry[64];
  std::snprintf(retry, sizeof retry, "%.3f", response.retryAfter);
  Print(std::string("retryAfter=") + retry);
  Print("bodyBytes=" + std::to_string(response.body.size()));
  Print("body=" + response.body);
  Print("elapsedMs=" + std::to_string(elapsedMs));
  Network::DisableFileLogging();
  std::error_code ignored;
  for (const auto& file : std::filesystem::directory_iterator(logs, ignored)) {
    std::istringstream lines(Testing::ReadWholeFile(file.path()));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Print("log=" + line);
    }
  }
  std::filesystem::remove_all(logs, ignored);
}

}  // namespace

int wmain() {
  Print("ready");
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string command, url, timeout;
    words >> command;
    if (command == "sync") words >> timeout;
    words >> url;
    std::string body;
    std::getline(words >> std::ws, body);
    const std::wstring wideUrl = Utf8ToWide(url);
    const std::filesystem::path logs = LogFolder();
    Network::EnableFileLogging(logs);
    const Clock::time_point start = Clock::now();
    if (command == "sync") {
      const UI::HttpJsonResponse response =
          UI::PostJson(wideUrl, body, static_cast<std::uint32_t>(std::stoul(timeout)));
      PrintResult(response, MillisecondsSince(start), logs);
    } else if (command == "async" || command == "cancelled") {
      const std::atomic<bool> cancel{command == "cancelled"};
      const UI::HttpJsonResponse response = UI::PostJsonAsync(wideUrl, body, cancel);
      PrintResult(response, MillisecondsSince(start), logs);
    } else if (command == "async-cancel") {
      std::atomic<bool> cancel{false};
      UI::HttpJsonResponse response;
      Clock::time_point returned;
      std::thread post([&] {
        response = UI::PostJsonAsync(wideUrl, body, cancel);
        returned = Clock::now();
      });
      Print("started");
      std::string next;
      while (std::getline(std::cin, next) && next.rfind("cancel", 0) != 0) {
      }
      const Clock::time_point cancelled = Clock::now();
      cancel = true;
      post.join();
      PrintResult(response, MillisecondsSince(start), logs);
      Print(
          "cancelToReturnMs=" +
          std::to_string(
              std::chrono::duration_cast<std::chrono::milliseconds>(returned - cancelled).count()));
    } else {
      Network::DisableFileLogging();
      Print("unknown=" + command);
    }
    Print("done");
  }
  return 0;
}
