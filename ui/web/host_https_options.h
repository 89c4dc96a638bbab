#pragma once
// Host build only: the libcurl client's options. The program uses the system's trusted
// certificates; a test trusts its own authority alone, without touching the system's store.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "ui/web/http_json_client.h"

namespace Quillbay::UI {

struct HostHttpsOptions {
  // PEM file of the authorities to trust in place of the system's; empty = the system's.
  std::filesystem::path trustedAuthorities;
};

HttpJsonResponse SendJsonPost(const std::wstring& url, const std::string& body,
                              std::uint32_t timeoutMs, const HostHttpsOptions& options);
HttpJsonResponse PostJson(const std::wstring& url, const std::string& body, std::uint32_t timeoutMs,
                          const HostHttpsOptions& options);
HttpJsonResponse PostJsonAsync(const std::wstring& url, const std::string& body,
                               const std::atomic<bool>& cancel, const HostHttpsOptions& options);

}  // namespace Quillbay::UI
