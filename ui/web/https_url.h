#pragma once
// The parts of an HTTPS URL that the web client sends to and names in its log lines. The
// platform cracks the URL (WinHttpCrackUrl on Windows, libcurl's URL parser on the host build).

#include <cstdint>
#include <optional>
#include <string>

namespace Quillbay::UI {

struct HttpsUrl {
  std::wstring host;   // Never empty.
  std::uint16_t port;  // 443 when the URL names none.
  std::wstring path;   // The URL path; may be empty.
  std::wstring extra;  // The query (with its "?"); may be empty.
};

// None unless the URL cracks, its scheme is https and it names a host.
std::optional<HttpsUrl> CrackHttpsUrl(const std::wstring& url);

// What the request asks for: the path followed by the query, or "/" when both are empty.
std::wstring ObjectPath(const HttpsUrl& url);

// "https://", the host, ":", the port and the path, without the query; "<invalid>" for a URL
// that CrackHttpsUrl refuses. Log lines name endpoints this way, so no query reaches a log.
std::wstring EndpointText(const std::wstring& url);

}  // namespace Quillbay::UI
