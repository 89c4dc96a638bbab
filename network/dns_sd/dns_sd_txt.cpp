#include "network/dns_sd/dns_sd_txt.h"

#include <algorithm>

#include "network/base/ascii_case.h"

namespace Quillbay::Network {
namespace {

constexpr std::size_t kMaxStringBytes = 255;

bool HasKey(const std::vector<DnsSdTxtProperty>& properties, const std::string& key) {
  return std::any_of(properties.begin(), properties.end(), [&](const DnsSdTxtProperty& p) {
    return EqualsIgnoringAsciiCase(p.key, key);
  });
}

}  // namespace

std::optional<std::vector<std::string>> EncodeTxtProperties(
    const std::vector<DnsSdTxtProperty>& properties) {
  std::vector<std::string> strings;
  std::vector<DnsSdTxtProperty> seen;
  for (const DnsSdTxtProperty& property : properties) {
    if (property.key.empty() || HasKey(seen, property.key)) return std::nullopt;
    // RFC 6763 6.4: keys are printable US-ASCII without "=".
    for (const char c : property.key) {
      if (c < 0x20 || c > 0x7E || c == '=') return std::nullopt;
    }
    std::string text = property.key + "=" + property.value;
    if (text.size() > kMaxStringBytes) return std::nullopt;
    strings.push_back(std::move(text));
    seen.push_back(property);
  }
  return strings;
}

std::vector<DnsSdTxtProperty> DecodeTxtStrings(const std::vector<std::string>& strings) {
  std::vector<DnsSdTxtProperty> properties;
  for (const std::string& text : strings) {
    if (text.empty() || text.front() == '=') continue;
    const std::size_t equals = text.find('=');
    DnsSdTxtProperty property;
    property.key = text.substr(0, equals);
    if (equals != std::string::npos) property.value = text.substr(equals + 1);
    if (HasKey(properties, property.key)) continue;
    properties.push_back(std::move(property));
  }
  return properties;
}

}  // namespace Quillbay::Network
