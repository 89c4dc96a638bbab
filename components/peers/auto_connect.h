#pragma once
// Automatic connection to remembered devices: the list of display names to reconnect to with
// its paused flag (kept across runs by the connection settings store), the one device
// scheduled to be connected to with its due time, and the hold-off that keeps a device that
// just failed or disconnected from being chosen again at once. Owned and used by the session
// worker alone; not thread-safe.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "components/peers/peer_device.h"
#include "components/stores/connection_settings_store.h"

namespace Quillbay::Components {

using SteadyTime = std::chrono::steady_clock::time_point;

// How long a device is not chosen automatically after a close, and after the first failed
// connect of a run of them; each further failure doubles it, up to the longest.
inline constexpr std::chrono::seconds kAutoConnectHoldOff{5};
inline constexpr std::chrono::seconds kAutoConnectLongestHoldOff{300};

// The hold-off after the `failures`th failed connect in a row (from 1): 5 s, 10 s, 20 s ...
// up to 5 minutes, so a computer that was switched off is not dialled every 5 s for ever.
std::chrono::seconds AutoConnectBackOff(std::uint32_t failures);
// The delay before a scheduled device is connected to: 50 ms plus 0 to 250 ms.
inline constexpr std::chrono::milliseconds kAutoConnectMinDelay{50};
inline constexpr std::uint32_t kAutoConnectDelaySpread = 251;  // Whole milliseconds 0..250.

// 50 ms plus a uniform whole number of milliseconds in 0..250: a 32-bit draw x, the 64-bit
// product x * 251, drawn again while its low 32 bits are below 2^32 mod 251 (123), since
// those would make the small offsets likelier; the offset is the product's high 32 bits. A
// seeded engine therefore always gives the same delays.
template <typename Engine>
std::chrono::milliseconds DrawAutoConnectDelay(Engine& engine) {
  constexpr std::uint32_t kRejectBelow =
      static_cast<std::uint32_t>((std::uint64_t{1} << 32) % kAutoConnectDelaySpread);
  std::uint64_t product = 0;
  do {
    product = std::uint64_t{static_cast<std::uint32_t>(engine())} * kAutoConnectDelaySpread;
  } while (static_cast<std::uint32_t>(product) < kRejectBelow);
  return kAutoConnectMinDelay + std::chrono::milliseconds(product >> 32);
}

class AutoConnect {
 public:
  struct Target {
    PeerDevice device;
    SteadyTime due;
  };

  explicit AutoConnect(std::uint32_t seed) : engine(seed) {}

  const ConnectionSettings& Settings() const { return settings; }
  void LoadSettings(ConnectionSettings loaded) { settings = std::move(loaded); }
  bool Paused() const { return settings.paused; }
  // A peer's disconnect request, or settings that could not be loaded.
  void Pause() { settings.paused = true; }

  enum class Remembered {
    kAdded,
    kListedAlready,  // Or an empty name, which is never listed.
    kRefused,        // The settings store could not keep the name; it is not listed.
  };
  // The user chose the device: nothing stays scheduled, automatic connection resumes, the
  // name's hold-off ends, and the name joins the list (dropping the oldest of 128). A name
  // the settings store would refuse (a line break or NUL from a peer) is never listed: one
  // such entry would make every later save fail.
  Remembered RememberChoice(const std::wstring& name);

  // Not chosen automatically before now + 5 s (or the end of a longer back-off); clears the
  // scheduled device. Holds only names on the list, and lets expired hold-offs go.
  void HoldOff(const std::wstring& name, SteadyTime now);
  // A connect to the device failed: held off by the back-off of its run of failures, which
  // this one lengthens; clears the scheduled device. Gives the failures in a row now (0 for a
  // name not on the list, which is never held off).
  std::uint32_t NoteFailedConnect(const std::wstring& name, SteadyTime now);
  // A session with the device became active: its run of failures ends. Gives how long it was.
  std::uint32_t NoteReached(const std::wstring& name);
  // The failed connects in a row to the device so far.
  std::uint32_t FailuresOf(const std::wstring& name) const;
  // The device was found at another endpoint: what failed before says nothing about it.
  void EndHoldOff(const std::wstring& name);
  // The user disconnected: off the list, its hold-off ended; clears the scheduled device.
  void Forget(const std::wstring& name);
  void ClearTarget() { target.reset(); }

  // Keeps, replaces or drops the scheduled device. Disabled or paused: nothing stays
  // scheduled. A scheduled device that is still eligible takes the candidate's fresh fields
  // and keeps its due time; otherwise the first eligible candidate is scheduled after a drawn
  // delay.
  void Schedule(const std::vector<PeerDevice>& candidates, SteadyTime now, bool enabled);
  // The scheduled device once its due time has come (and it is then no longer scheduled);
  // none while disabled or paused (which also clears it) or before the due time.
  std::optional<PeerDevice> TakeDue(SteadyTime now, bool enabled);

  // The next time after `now` at which Schedule or TakeDue may decide otherwise: the scheduled
  // device's due time, or the end of a hold-off; none when nothing waits on the clock.
  std::optional<SteadyTime> NextDue(SteadyTime now) const;

  const std::optional<Target>& Scheduled() const { return target; }
  // Available, listed by name, and not held off at `now`.
  bool IsEligible(const PeerDevice& device, SteadyTime now) const;
  // The names held off, expired ones not yet let go included.
  std::size_t HeldOffNames() const { return holdOffUntil.size(); }
  // When the name's hold-off ends; none when it is not held off.
  std::optional<SteadyTime> HeldOffUntil(const std::wstring& name) const;

 private:
  ConnectionSettings settings;
  std::optional<Target> target;
  std::map<std::wstring, SteadyTime> holdOffUntil;  // Listed names only.
  // Failed connects in a row, by name; listed names only. A name goes when it is reached,
  // chosen by the user, found elsewhere or forgotten.
  std::map<std::wstring, std::uint32_t> failures;
  std::mt19937 engine;
};

}  // namespace Quillbay::Components
