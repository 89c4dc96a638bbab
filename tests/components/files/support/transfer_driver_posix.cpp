#include "tests/components/files/support/transfer_driver_posix.h"

#include <gtest/gtest.h>

#include "components/files/protocol/file_transfer_id.h"
#include "tests/support/name_value_lines.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Components::Files::Testing {
namespace {

std::string IdentityKey(const std::vector<std::string>& launcher) {
  std::vector<std::string> command = launcher;
  command.push_back("identity");
  std::string output;
  const std::optional<int> code = Network::Testing::RunToEnd(command, kDriverGuard, &output);
  EXPECT_EQ(code, 0) << output;
  const std::string key = Quillbay::Testing::NameValueLines(output)["local"];
  EXPECT_EQ(key.size(), 64u) << output;
  return key;
}

std::string RandomHex(std::size_t ids) {
  std::string hex;
  for (std::size_t i = 0; i < ids; ++i) hex += FileTransferIdToHex(NewTransferId());
  return hex;
}

}  // namespace

std::string DriverPeer::PathText(const std::filesystem::path& path) const {
  if (!underWine) return path.string();
  std::string text = "Z:" + path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

DriverPeer HostDriver(const std::filesystem::path& identityFolder) {
  DriverPeer peer;
  peer.launcher = {"env", "XDG_DATA_HOME=" + identityFolder.string(), QUILLBAY_TRANSFER_DRIVER};
  peer.key = IdentityKey(peer.launcher);
  return peer;
}

std::optional<DriverPeer> WineDriver() {
  if (!std::filesystem::exists(QUILLBAY_WINDOWS_TRANSFER_DRIVER)) return std::nullopt;
  DriverPeer peer;
  peer.launcher = {QUILLBAY_WINE_RUN, QUILLBAY_WINE_PREFIX, QUILLBAY_WINDOWS_TRANSFER_DRIVER};
  peer.underWine = true;
  peer.key = IdentityKey(peer.launcher);
  return peer;
}

DriverProcess::DriverProcess(const DriverPeer& peer, const std::vector<std::string>& arguments)
    : process([&] {
        std::vector<std::string> command = peer.launcher;
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
      }()) {
  process.CloseInput();
}

std::optional<std::string> DriverProcess::WaitFor(const std::string& name,
                                                  std::chrono::milliseconds limit) {
  std::optional<std::string> value;
  Quillbay::Testing::WaitUntil(
      [&] {
        const bool ended = process.Ended();  // Before reading, so that nothing printed is missed.
        const std::map<std::string, std::string> values =
            Quillbay::Testing::NameValueLines(process.Output());
        if (const auto found = values.find(name); found != values.end()) value = found->second;
        return value.has_value() || ended;
      },
      limit);
  return value;
}

std::map<std::string, std::string> DriverProcess::Finish(std::chrono::milliseconds limit) {
  const std::optional<int> code = process.Wait(limit);
  std::map<std::string, std::string> values = Quillbay::Testing::NameValueLines(process.Output());
  values["exit"] = code ? std::to_string(*code) : "killed";
  return values;
}

TransferCommands MakeTransferCommands(const DriverPeer& source, const DriverPeer& destination,
                                      const TransferRequest& request) {
  const std::string ids = RandomHex(1) + ":" + RandomHex(1) + ":" + RandomHex(1);
  const std::string token = RandomHex(2);
  TransferCommands commands;
  commands.sourceListens = !source.underWine;
  commands.source = {"send",  "--key",   destination.key,
                     "--ids", ids,       "--token",
                     token,   "--chunk", std::to_string(request.chunk)};
  if (request.cut) commands.source.push_back("--cut");
  for (const std::filesystem::path& item : request.sources) {
    commands.source.push_back(source.PathText(item));
  }
  std::string names;
  for (const std::string& name : request.names) names += (names.empty() ? "" : "/") + name;
  commands.destination = {"receive",       "--key",  source.key,
                          "--ids",         ids,      "--token",
                          token,           "--into", destination.PathText(request.into),
                          "--names",       names,    "--conflict",
                          request.conflict};
  if (request.toAll) commands.destination.push_back("--all");
  commands.destination.insert(commands.destination.end(), request.destinationOptions.begin(),
                              request.destinationOptions.end());
  // The listening side goes first and says its port; the other connects to it.
  std::vector<std::string>& listening =
      commands.sourceListens ? commands.source : commands.destination;
  listening.insert(listening.begin() + 1, "--listen");
  return commands;
}

TransferOutcome RunTransfer(const DriverPeer& source, const DriverPeer& destination,
                            const TransferRequest& request) {
  TransferCommands commands = MakeTransferCommands(source, destination, request);
  const DriverPeer& first = commands.sourceListens ? source : destination;
  const DriverPeer& second = commands.sourceListens ? destination : source;
  std::vector<std::string>& secondArguments =
      commands.sourceListens ? commands.destination : commands.source;
  DriverProcess listening(first, commands.sourceListens ? commands.source : commands.destination);
  const std::optional<std::string> port = listening.WaitFor("port");
  TransferOutcome outcome;
  std::map<std::string, std::string>& listened =
      commands.sourceListens ? outcome.source : outcome.destination;
  if (!port) {
    ADD_FAILURE() << "no port from the listening side:\n" << listening.Output();
    listened = listening.Finish(std::chrono::milliseconds(0));
    return outcome;
  }
  secondArguments.insert(secondArguments.begin() + 1, {"--connect", *port});
  DriverProcess connecting(second, secondArguments);
  std::map<std::string, std::string>& connected =
      commands.sourceListens ? outcome.destination : outcome.source;
  connected = connecting.Finish();
  listened = listening.Finish();
  return outcome;
}

}  // namespace Quillbay::Components::Files::Testing
