#include "tests/network/support/child_process_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/read_file.h"
#include "tests/support/wait_until.h"

extern char** environ;

namespace Quillbay::Network::Testing {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  // A child that ends before reading all its input must fail the write, not end the test.
  signal(SIGPIPE, SIG_IGN);
  if (arguments.empty() || pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  const std::string outputPath = (folder / "output").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // The child must not keep the test's sockets open: a test that closes one expects the peer
  // to see it closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[0]);
  input = pipeEnds[1];
}

ChildProcess::~ChildProcess() {
  CloseInput();
  if (pid > 0 && !exitCode) Wait(std::chrono::milliseconds(0));
}

bool ChildProcess::WriteInput(const std::string& bytes) {
  std::size_t done = 0;
  while (input >= 0 && done < bytes.size()) {
    const ssize_t written = write(input, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return done == bytes.size();
}

void ChildProcess::CloseInput() {
  if (input >= 0) close(input);
  input = -1;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (pid <= 0 || exitCode) return exitCode;
  int status = 0;
  const auto ended = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
  if (!ended() && !Quillbay::Testing::WaitUntil(ended, limit)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
    return std::nullopt;
  }
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitCode;
}

bool ChildProcess::Ended() {
  if (pid <= 0 || exitCode) return true;
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) return false;
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

std::string ChildProcess::Output() const {
  return Quillbay::Testing::ReadWholeFile(folder / "output");
}

std::optional<int> RunToEnd(const std::vector<std::string>& arguments,
                            std::chrono::milliseconds limit, std::string* output) {
  ChildProcess child(arguments);
  child.CloseInput();
  const std::optional<int> code = child.Wait(limit);
  if (output != nullptr) *output = child.Output();
  return code;
}

}  // namespace Quillbay::Network::Testing
