#pragma once
// Host build: whole transfers between two processes of file_transfer_driver, each side with an
// identity of its own: two host processes, or one of them the windows build's driver under
// Wine (which always connects, having no TLS server).

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/network/support/child_process_posix.h"

namespace Quillbay::Components::Files::Testing {

// Generous guards for driver processes: a cold Wine start takes seconds.
inline constexpr std::chrono::seconds kDriverGuard{120};

// How to start one side's driver, and the identity key it will present.
struct DriverPeer {
  std::vector<std::string> launcher;  // The command before the driver's own arguments.
  std::string key;                    // Its identity key in hexadecimal.
  bool underWine = false;

  // `path` as this side names it: unchanged on the host, the Z: drive under Wine.
  std::string PathText(const std::filesystem::path& path) const;
};

// A host driver keeping its identity in `identityFolder` (its XDG_DATA_HOME).
DriverPeer HostDriver(const std::filesystem::path& identityFolder);
// The windows build's driver under Wine in the build's prefix; none when it is not built.
std::optional<DriverPeer> WineDriver();

// A driver process and what it printed.
class DriverProcess {
 public:
  DriverProcess(const DriverPeer& peer, const std::vector<std::string>& arguments);

  // The value of the first "name=" line, once printed; none when the process ended without
  // it or `limit` passed.
  std::optional<std::string> WaitFor(const std::string& name,
                                     std::chrono::milliseconds limit = kDriverGuard);
  // Waits for the end (killing the process after `limit`) and returns every value printed;
  // "exit" holds the exit code, or "killed".
  std::map<std::string, std::string> Finish(std::chrono::milliseconds limit = kDriverGuard);
  std::string Output() const { return process.Output(); }

 private:
  Network::Testing::ChildProcess process;
};

struct TransferRequest {
  std::vector<std::filesystem::path> sources;
  bool cut = false;
  std::filesystem::path into;
  std::vector<std::string> names;  // The offered top-level names.
  std::string conflict = "none";   // none, replace, skip, rename or cancel.
  bool toAll = false;
  std::uint32_t chunk = 262144;
  std::vector<std::string> destinationOptions;  // More of the receiving side's options.
};

// The arguments of both sides of one transfer with fresh ids and token. The side that listens
// is the source unless the source runs under Wine.
struct TransferCommands {
  std::vector<std::string> source;
  std::vector<std::string> destination;
  bool sourceListens = true;
};
TransferCommands MakeTransferCommands(const DriverPeer& source, const DriverPeer& destination,
                                      const TransferRequest& request);

// Both sides' printed values.
struct TransferOutcome {
  std::map<std::string, std::string> source;
  std::map<std::string, std::string> destination;
};

// A value a side printed, or "" when it printed none.
inline std::string PrintedValue(const std::map<std::string, std::string>& values,
                                const std::string& name) {
  const auto found = values.find(name);
  return found == values.end() ? std::string() : found->second;
}

// Runs a whole transfer: the listening side first, the other once the port is known.
TransferOutcome RunTransfer(const DriverPeer& source, const DriverPeer& destination,
                            const TransferRequest& request);

}  // namespace Quillbay::Components::Files::Testing
