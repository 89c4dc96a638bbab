#pragma once
// The process's one TLS identity, loaded on first use and at most once: a failed attempt is
// not repeated, and its message is returned from then on. Each build keeps one of these for
// its own identity record (which holds a `keySha256`). Every call may come from any thread.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "network/base/sha256.h"

namespace Quillbay::Network {

template <typename Identity>
class ProcessTlsIdentity {
 public:
  // Fills an identity, or gives the reason there is none.
  using Loader = std::function<bool(Identity& identity, std::string& error)>;

  explicit ProcessTlsIdentity(Loader load) : load(std::move(load)) {}
  ProcessTlsIdentity(const ProcessTlsIdentity&) = delete;
  ProcessTlsIdentity& operator=(const ProcessTlsIdentity&) = delete;

  // Runs `use` with the identity under the identity mutex, loading it first when needed;
  // false with the load error when there is none, else the result of `use`.
  bool Use(const std::function<bool(const Identity&, std::string&)>& use, std::string& error) {
    std::lock_guard lock(mutex);
    if (!loadAttempted) {
      loadAttempted = true;
      Identity loaded;
      if (load(loaded, failure)) {
        identity = std::move(loaded);
        failure.clear();
      }
    }
    if (!identity) {
      error = failure;
      return false;
    }
    return use(*identity, error);
  }

  std::optional<Sha256Digest> KeySha256() const {
    std::lock_guard lock(mutex);
    if (!identity) return std::nullopt;
    return identity->keySha256;
  }

  // Forgets the identity and the outcome of the last attempt; gives the identity back.
  std::optional<Identity> Forget() {
    std::lock_guard lock(mutex);
    loadAttempted = false;
    failure.clear();
    return std::exchange(identity, std::nullopt);
  }

 private:
  const Loader load;
  mutable std::mutex mutex;  // Guards loadAttempted, identity and failure; held while loading.
  bool loadAttempted = false;
  std::optional<Identity> identity;
  std::string failure;  // Why the last attempt failed.
};

}  // namespace Quillbay::Network
