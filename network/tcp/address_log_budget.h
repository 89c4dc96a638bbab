#pragma once
// Which accepted connections write log lines: from one address, the first few each minute;
// the ones after that stay quiet until their peer is trusted (TcpConnection::Trust). A
// stranger that opens connections and lets them fail as fast as it can would otherwise write
// megabytes of lines an hour, a dozen for each connection. The table of addresses is bounded
// too: expired entries go, and once it is full the addresses it cannot take share one entry.
// Used by one thread (the server's accept thread); times are passed in.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace Quillbay::Network {

class AddressLogBudget {
 public:
  struct Decision {
    bool quiet = false;     // The connection writes no lines until trusted.
    bool announce = false;  // The address's first quiet one in this window: say so, once.
    // The quiet connections of the address's window before this one, told now when not 0.
    std::uint64_t heldBack = 0;
  };

  AddressLogBudget(std::size_t loggedPerWindow, std::chrono::seconds window,
                   std::size_t maxAddresses);

  // One accepted connection from `address` at `now`.
  Decision Note(const std::string& address, std::chrono::steady_clock::time_point now);

  std::size_t Addresses() const { return entries.size(); }

 private:
  struct Entry {
    std::chrono::steady_clock::time_point windowStart;
    std::size_t connections = 0;  // In this window.
    std::uint64_t quiet = 0;      // Of those, the quiet ones.
  };

  // The entry for `address`: its own, or the shared one when the table is full of live ones.
  Entry& EntryFor(const std::string& address, std::chrono::steady_clock::time_point now);

  const std::size_t loggedPerWindow;
  const std::chrono::seconds window;
  const std::size_t maxAddresses;
  std::unordered_map<std::string, Entry> entries;
};

}  // namespace Quillbay::Network
