#include "ui/first_launch/first_launch_state.h"

#include <cctype>
#include <stdexcept>
#include <string_view>

namespace Quillbay::UI {
namespace {

constexpr std::size_t kIdLength = 36;
constexpr std::size_t kStoredUnits = kIdLength + 3;  // Id, "|", the flag, the terminator.
constexpr std::size_t kReadBufferBytes = 80;

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool IsValidFirstLaunchId(const FirstLaunchState& state) {
  const std::string& id = state.eventId;
  if (id.size() != kIdLength) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (i == 14) {
      if (c != '4') return false;
    } else if (i == 19) {
      if (std::string_view("89abAB").find(c) == std::string_view::npos) return false;
    } else if (!IsHexDigit(c)) {
      return false;
    }
  }
  return true;
}

FirstLaunchState LoadFirstLaunchState(const Components::UserRegistryKey& key) {
  Components::RegistryValue value;
  const std::uint32_t status = key.ReadValue(kFirstLaunchStateValue, kReadBufferBytes, value);
  if (status == Components::kRegistryNotFound || status == Components::kRegistryPathNotFound ||
      status == Components::kRegistryMoreData) {
    return {};
  }
  if (status != 0) throw std::runtime_error("state read failed winError=" + std::to_string(status));
  const std::u16string units = Components::RegistryUnits(value);
  if (value.type != Components::kRegistryString || value.data.size() != kStoredUnits * 2 ||
      units[kIdLength] != u'|' || (units[kIdLength + 1] != u'0' && units[kIdLength + 1] != u'1') ||
      units[kIdLength + 2] != 0) {
    return {};
  }
  FirstLaunchState state;
  for (std::size_t i = 0; i < kIdLength; ++i) {
    // Not ASCII, so not an id: the state is then unusable, as an invalid id would make it.
    if (units[i] == 0 || units[i] > 0x7F) return {};
    state.eventId += static_cast<char>(units[i]);
  }
  state.completed = units[kIdLength + 1] == u'1';
  return state;
}

bool SaveFirstLaunchState(const Components::UserRegistryKey& key, const FirstLaunchState& state) {
  if (!IsValidFirstLaunchId(state)) return false;
  std::wstring text(state.eventId.begin(), state.eventId.end());
  text += state.completed ? L"|1" : L"|0";
  const Components::RegistryWrite written =
      key.WriteValue(kFirstLaunchStateValue, Components::MakeRegistryString(text), true);
  const std::string code = " winError=" + std::to_string(written.error);
  switch (written.step) {
    case Components::RegistryWrite::Step::kDone:
      return true;
    case Components::RegistryWrite::Step::kOpen:
      throw std::runtime_error("state open failed" + code);
    case Components::RegistryWrite::Step::kWrite:
      throw std::runtime_error("state write failed" + code);
    case Components::RegistryWrite::Step::kFlush:
      throw std::runtime_error("state flush failed" + code);
  }
  return false;
}

}  // namespace Quillbay::UI
