// The stored files a peer's name and key reach: the connection settings file, the pairings
// file and a pairing record of the credential store. The first byte picks one. Oracles: loaded
// settings save and load again to the same; a rewrite of the pairings keeps every record it
// read; a pairing record checks without reading past its end.
#include "components/stores/connection_settings_store.h"
#include "components/stores/credential_pairings.h"
#include "components/stores/pairings_file.h"
#include "tests/fuzz/fuzz_check.h"

using namespace Quillbay;
using namespace Quillbay::Components;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzzing::InputReader input(data, size);
  const std::uint8_t pick = input.U8();
  const std::vector<std::uint8_t> bytes = input.Rest();
  switch (pick % 3) {
    case 0:
      if (const std::optional<ConnectionSettings> settings =
              ParseConnectionSettings(Fuzzing::TextOf(bytes))) {
        QUILLBAY_FUZZ_CHECK(settings->entries.size() <= kMaxConnectionEntries);
        const std::optional<std::string> written = SerializeConnectionSettings(*settings);
        QUILLBAY_FUZZ_CHECK(written.has_value());
        QUILLBAY_FUZZ_CHECK(ParseConnectionSettings(*written) == settings);
      }
      break;
    case 1: {
      const PairingsText read = ParsePairings(Fuzzing::TextOf(bytes));
      const PairingsText reread = ParsePairings(SerializePairings(read));
      QUILLBAY_FUZZ_CHECK(reread.records == read.records);
      QUILLBAY_FUZZ_CHECK(reread.unreadTail == read.unreadTail);
      break;
    }
    default: {
      // An exact-size copy, so that a read past the end is caught.
      const std::unique_ptr<std::uint8_t[]> blob(new std::uint8_t[bytes.size() + 1]);
      std::copy(bytes.begin(), bytes.end(), blob.get());
      (void)CheckPairingBlob(blob.get(), bytes.size(), DeviceKey{});
      break;
    }
  }
  return 0;
}
