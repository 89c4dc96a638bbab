#include "components/peers/auto_connect.h"

#include <algorithm>

namespace Quillbay::Components {

std::chrono::seconds AutoConnectBackOff(std::uint32_t failures) {
  std::chrono::seconds holdOff = kAutoConnectHoldOff;
  for (std::uint32_t i = 1; i < failures && holdOff < kAutoConnectLongestHoldOff; ++i) {
    holdOff *= 2;
  }
  return std::min(holdOff, kAutoConnectLongestHoldOff);
}

AutoConnect::Remembered AutoConnect::RememberChoice(const std::wstring& name) {
  target.reset();
  settings.paused = false;
  EndHoldOff(name);
  std::vector<std::wstring>& names = settings.entries;
  if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) {
    return Remembered::kListedAlready;
  }
  if (!IsValidEntry(name)) return Remembered::kRefused;
  if (names.size() >= kMaxConnectionEntries) names.erase(names.begin());
  names.push_back(name);
  return Remembered::kAdded;
}

void AutoConnect::HoldOff(const std::wstring& name, SteadyTime now) {
  target.reset();
  std::erase_if(holdOffUntil, [&](const auto& entry) { return now >= entry.second; });
  // Only a listed name is ever chosen automatically, so only a listed name needs holding off;
  // anybody can connect under a fresh name, and the table must not grow with them. A name
  // that joins the list later has its hold-off ended then anyway.
  const std::vector<std::wstring>& names = settings.entries;
  if (std::find(names.begin(), names.end(), name) == names.end()) return;
  SteadyTime& until = holdOffUntil[name];
  until = std::max(until, now + kAutoConnectHoldOff);
}

std::uint32_t AutoConnect::NoteFailedConnect(const std::wstring& name, SteadyTime now) {
  HoldOff(name, now);
  if (holdOffUntil.count(name) == 0) return 0;  // Not listed.
  std::uint32_t& count = failures[name];
  if (count < UINT32_MAX) ++count;
  holdOffUntil[name] = now + AutoConnectBackOff(count);
  return count;
}

std::uint32_t AutoConnect::NoteReached(const std::wstring& name) {
  const auto found = failures.find(name);
  if (found == failures.end()) return 0;
  const std::uint32_t count = found->second;
  failures.erase(found);
  return count;
}

std::uint32_t AutoConnect::FailuresOf(const std::wstring& name) const {
  const auto found = failures.find(name);
  return found == failures.end() ? 0 : found->second;
}

void AutoConnect::EndHoldOff(const std::wstring& name) {
  holdOffUntil.erase(name);
  failures.erase(name);
}

std::optional<SteadyTime> AutoConnect::HeldOffUntil(const std::wstring& name) const {
  const auto found = holdOffUntil.find(name);
  if (found == holdOffUntil.end()) return std::nullopt;
  return found->second;
}

void AutoConnect::Forget(const std::wstring& name) {
  target.reset();
  EndHoldOff(name);
  std::erase(settings.entries, name);
}

bool AutoConnect::IsEligible(const PeerDevice& device, SteadyTime now) const {
  if (!device.available) return false;
  const std::vector<std::wstring>& names = settings.entries;
  if (std::find(names.begin(), names.end(), device.name) == names.end()) return false;
  const auto held = holdOffUntil.find(device.name);
  return held == holdOffUntil.end() || now >= held->second;
}

void AutoConnect::Schedule(const std::vector<PeerDevice>& candidates, SteadyTime now,
                           bool enabled) {
  if (!enabled || settings.paused) {
    target.reset();
    return;
  }
  if (target) {
    const auto same = std::find_if(candidates.begin(), candidates.end(), [&](const PeerDevice& d) {
      return d.id == target->device.id && IsEligible(d, now);
    });
    if (same != candidates.end()) {
      target->device = *same;
      return;
    }
    target.reset();
  }
  const auto first = std::find_if(candidates.begin(), candidates.end(),
                                  [&](const PeerDevice& d) { return IsEligible(d, now); });
  if (first == candidates.end()) return;
  target = Target{*first, now + DrawAutoConnectDelay(engine)};
}

std::optional<PeerDevice> AutoConnect::TakeDue(SteadyTime now, bool enabled) {
  if (!enabled || settings.paused) {
    target.reset();
    return std::nullopt;
  }
  if (!target || now < target->due) return std::nullopt;
  PeerDevice device = std::move(target->device);
  target.reset();
  return device;
}

std::optional<SteadyTime> AutoConnect::NextDue(SteadyTime now) const {
  std::optional<SteadyTime> next;
  if (target) next = target->due;
  if (settings.paused) return next;
  for (const auto& [name, until] : holdOffUntil) {
    if (until > now && (!next || until < *next)) next = until;
  }
  return next;
}

}  // namespace Quillbay::Components
