#include "components/peers/auto_connect.h"

#include <algorithm>

namespace Quillbay::Components {
AutoConnect::Remembered AutoConnect::RememberChoice(const std::wstring& name) {
  target.reset();
  settings.paused = false;
  holdOffUntil.erase(name);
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
  holdOffUntil[name] = now + kAutoConnectHoldOff;
}

void AutoConnect::Forget(const std::wstring& name) {
  target.reset();
  holdOffUntil.erase(name);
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
