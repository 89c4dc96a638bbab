#include "network/discovery/bonjour_service_records.h"

#include <cstddef>

#include "network/addresses/ip_address_text.h"
#include "network/base/ascii_case.h"

namespace Quillbay::Network {
namespace {

// The characters wcstoul skips in front of a number in the C locale.
bool IsLeadingSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string OrNone(const std::string& text) { return text.empty() ? "<none>" : text; }

}  // namespace

std::string BuildServiceInstanceName(const std::string& instanceId) {
  return instanceId + "." + kQuillbayServiceType;
}

std::vector<DnsSdTxtProperty> BuildServiceTxt(const BonjourServiceConfig& config) {
  // tls, pair and dhello say that this build speaks only the secure pairing protocol; peers
  // drop a record without them. dp is always 1 here.
  return {
      {"id", config.instanceId},
      {"name", config.name},
      {"w", std::to_string(config.w)},
      {"h", std::to_string(config.h)},
      {"os", std::to_string(config.os)},
      {"dp", "1"},
      {"tls", "1"},
      {"pair", "1"},
      {"dhello", "1"},
  };
}

std::string InstanceLabelFromServiceName(const std::string& serviceInstance) {
  std::string name = serviceInstance;
  while (!name.empty() && name.back() == '.') name.pop_back();
  const std::string suffix = std::string(".") + kQuillbayServiceType;
  if (name.size() <= suffix.size()) return {};
  if (!EndsWithIgnoringAsciiCase(name, suffix)) return {};
  return name.substr(0, name.size() - suffix.size());
}

std::string FindTxtValue(const DnsSdInstance& instance, const std::string& key) {
  for (const DnsSdTxtProperty& property : instance.txt) {
    if (EqualsIgnoringAsciiCase(property.key, key)) return property.value;
  }
  return {};
}

std::uint32_t ParseTxtUnsigned(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && IsLeadingSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const std::size_t firstDigit = at;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[at] - '0');
    if (magnitude > 0xFFFFFFFFu) {
      overflow = true;
      magnitude = 0xFFFFFFFFu;
    }
  }
  if (at == firstDigit || at != text.size()) return 0;
  if (overflow) return 0xFFFFFFFFu;
  const auto value = static_cast<std::uint32_t>(magnitude);
  return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

std::string DescribeServiceInstance(const DnsSdInstance& instance) {
  std::string text = "SRV owner=" + OrNone(instance.instanceName);
  text += " target=" + OrNone(instance.hostName);
  text += " port=" + std::to_string(instance.port);
  text += " priority=" + std::to_string(instance.priority);
  text += " weight=" + std::to_string(instance.weight);
  text += " A=" + OrNone(instance.ipv4 ? FormatIpv4Address(*instance.ipv4) : std::string());
  text += " AAAA=" + OrNone(instance.ipv6 ? FormatIpv6Address(*instance.ipv6) : std::string());
  text += " interface=" + std::to_string(instance.interfaceIndex);
  return text;
}

}  // namespace Quillbay::Network
