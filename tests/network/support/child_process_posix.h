#pragma once
// Runs another program for a test: its standard input is a pipe the test writes to, its
// standard output and error go to a file the test reads. The process is killed (by its id)
// when the object goes while it still runs.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace Quillbay::Network::Testing {

class ChildProcess {
 public:
  // Starts `arguments[0]`, found on PATH when it holds no slash. Started() says whether it ran.
  explicit ChildProcess(const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid > 0; }
  bool WriteInput(const std::string& bytes);
  void CloseInput();
  // The exit code once the process ended within `limit`; none when it had to be killed.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  // Whether the process has ended (its exit code is then kept for Wait); never waits.
  bool Ended();
  // Everything written to standard output and error so far.
  std::string Output() const;

 private:
  Quillbay::Testing::TempFolder folder;
  pid_t pid = -1;
  int input = -1;  // The write end of the child's standard input.
  std::optional<int> exitCode;
};

// Runs a program to its end (at most `limit`) with no input; its exit code, or none.
std::optional<int> RunToEnd(const std::vector<std::string>& arguments,
                            std::chrono::milliseconds limit = std::chrono::seconds(60),
                            std::string* output = nullptr);

}  // namespace Quillbay::Network::Testing
