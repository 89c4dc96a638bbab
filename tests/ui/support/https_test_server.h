#pragma once
// A small HTTPS server for the web client's tests, on 127.0.0.1 (the name "localhost") at a
// port of its own, started by the test and stopped when the object goes. Its certificate comes
// from a test authority made in the process; the authority is written to a PEM file that only
// the test's clients are told to trust (the host client through its options; the windows
// build's client under Wine through a bundle mounted in a private mount namespace). Each
// connection carries one request and gets the answer the test's responder gives. Host build
// only (OpenSSL).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"

namespace Quillbay::Testing {

struct TestHttpRequest {
  std::string method;
  std::string target;                          // Path and query as the request line gives them.
  std::map<std::string, std::string> headers;  // Names in lower case.
  std::string body;
};

struct TestHttpResponse {
  std::uint32_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool neverAnswer = false;  // Read the request, then hold the connection open until the end.
};

struct HttpsTestServerOptions {
  // OpenSSL's protocol version numbers; 0 = no bound. The default offers TLS 1.2 and later.
  int minimumVersion = 0x0303;  // TLS1_2_VERSION
  int maximumVersion = 0;
};

class HttpsTestServer {
 public:
  using Responder = std::function<TestHttpResponse(const TestHttpRequest&)>;

  explicit HttpsTestServer(Responder responder, HttpsTestServerOptions options = {});
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // Empty when the server runs; else why it could not start.
  const std::string& Error() const { return error; }
  std::uint16_t Port() const { return port; }
  // "https://localhost:PORT" followed by `pathAndQuery`.
  std::wstring Url(const std::string& pathAndQuery) const;
  // The test authority's certificate, PEM: trust it and nothing else.
  static const std::filesystem::path& AuthorityFile();
  // Debian's bundle of the system's authorities with the test authority appended, for a mount
  // namespace of the test's own (Wine takes its roots from there).
  static const std::filesystem::path& BundleWithAuthority();

  std::size_t Connections() const { return connections.load(); }
  std::size_t Handshakes() const { return handshakes.load(); }
  std::vector<TestHttpRequest> Requests() const;
  // The reason the last TLS handshake failed (OpenSSL's text), empty when none did.
  std::string LastHandshakeFailure() const;

 private:
  void Accept();
  void Serve(int socket);

  Responder responder;
  std::string error;
  int listener = -1;
  std::uint16_t port = 0;
  void* context = nullptr;  // SSL_CTX.
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> handshakes{0};
  mutable std::mutex mutex;  // Guards requests, handshakeFailure, open and workers.
  std::condition_variable stopped;
  std::vector<TestHttpRequest> requests;
  std::string handshakeFailure;
  std::vector<int> open;  // Sockets being served; shut down when the server stops.
  std::vector<std::thread> workers;
  std::thread acceptor;
};

}  // namespace Quillbay::Testing
