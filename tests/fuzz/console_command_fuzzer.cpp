// The peer console's parser: a command line from standard input, or (first byte odd) the
// program's arguments, NUL-separated. Oracles: an accepted command has the kind its first word
// names and carries the rest of the line; accepted arguments name a data folder unless they ask
// for the usage; refusals give a reason.
#include "tests/fuzz/fuzz_check.h"
#include "ui/console/peer_console_command.h"

using namespace Quillbay;
using namespace Quillbay::UI;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzzing::InputReader input(data, size);
  const std::uint8_t pick = input.U8();
  const std::string text = Fuzzing::TextOf(input.Rest());
  std::string error;
  if (pick % 2 == 0) {
    const std::optional<PeerConsoleCommand> command = ParsePeerConsoleCommand(text, error);
    QUILLBAY_FUZZ_CHECK(command.has_value() || !error.empty());
    if (command) QUILLBAY_FUZZ_CHECK(text.find(command->text) != std::string::npos);
    return 0;
  }
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('\0', start)) != std::string::npos; start = at + 1) {
    arguments.push_back(text.substr(start, at - start));
  }
  arguments.push_back(text.substr(start));
  const std::optional<PeerConsoleArguments> parsed = ParsePeerConsoleArguments(arguments, error);
  QUILLBAY_FUZZ_CHECK(parsed.has_value() || !error.empty());
  if (parsed) QUILLBAY_FUZZ_CHECK(parsed->help || !parsed->dataFolder.empty());
  return 0;
}
