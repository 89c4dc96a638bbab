/*
 * Runs a small HTTPS server on loopback sockets with OpenSSL. Its first use in a process makes an
 * authority and a server certificate signed by it, which later servers share. The constructor sets
 * up TLS and the listener, then starts a thread that accepts connections and gives each its own
 * worker. A worker does the handshake, reads one request, records it, asks the responder for the
 * answer, writes it and closes. One mutex guards what the threads share, and the destructor stops
 * the acceptor before it joins the workers.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "tests/support/read_file.h"
#include "tests/ui/support/https_test_server.h"

namespace Quillbay::Testing {
namespace {

// Checked before each read, so the buffered data may pass the limit by up to one 4096-byte read.
constexpr std::size_t kMaxHeaderBytes = 65536;

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

// The certificate needs its public key before a "hash" identifier is added, and the issuer needs
// its own identifier before "keyid" can refer to it. X509_add_ext stores a copy, so the extension
// made here is freed here.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) throw std::runtime_error("test certificate extension refused");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, signed by `issuerKey` (itself when no issuer).
Certificate MakeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer,
                            EVP_PKEY* issuerKey) {
  Certificate certificate(X509_new());
  X509* cert = certificate.get();
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Starting a day (86400 seconds) in the past keeps a client whose clock lags a little from
  // finding the certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
  X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 86400);
  X509_set_pubkey(cert, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // A self-signed certificate copies its own subject here, so the subject must be set first.
  X509_set_issuer_name(cert, X509_get_subject_name(issuer != nullptr ? issuer : cert));
  X509* signer = issuer != nullptr ? issuer : cert;
  AddExtension(cert, signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    // Clients match the host against these names, not the common name; both "localhost" and the
    // bare address are covered.
    AddExtension(cert, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  }
  // The signature covers all the fields and extensions above, so signing comes last; a later
  // change would invalidate it.
  if (X509_sign(cert, issuerKey, EVP_sha256()) == 0) {
    throw std::runtime_error("test certificate not signed");
  }
  return certificate;
}

std::string Pem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so the text is copied out before the BIO is freed.
  const long length = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return text;
}

// The authority and the server's key and certificate, made once for the process.
struct TestPki {
  Key authorityKey{EVP_RSA_gen(2048)};
  Key serverKey{EVP_RSA_gen(2048)};
  Certificate authority;
  Certificate server;
  TempFolder folder;
  // Members are initialised in the order of their declaration, so `folder` must stay above the two
  // paths built from it.
  std::filesystem::path authorityFile = folder / "test-authority.pem";
  std::filesystem::path bundleFile = folder / "ca-certificates.crt";

  TestPki() {
    authority = MakeCertificate(authorityKey.get(), "Quillbay Test Authority", 1, nullptr,
                                authorityKey.get());
    server = MakeCertificate(serverKey.get(), "localhost", 2, authority.get(), authorityKey.get());
    const std::string authorityPem = Pem(authority.get());
    std::ofstream(authorityFile, std::ios::binary) << authorityPem;
    std::string bundle;
    if (std::filesystem::exists("/etc/ssl/certs/ca-certificates.crt")) {
      bundle = ReadWholeFile("/etc/ssl/certs/ca-certificates.crt");
    }
    // The newline keeps the PEM header at the start of a line even if the system's bundle lacks a
    // final one. Without a system bundle the file holds the test authority alone.
    std::ofstream(bundleFile, std::ios::binary) << bundle << "\n" << authorityPem;
  }
};

// Built on the first call, and only once even if several threads call together. If building
// throws, the next call tries again.
const TestPki& Pki() {
  static const TestPki pki;
  return pki;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Lines are split at "\n", so a value can still end in "\r". For " 12\r", `first` is 1 and the
// last kept index is 2, which gives "12".
std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A status not listed gets a placeholder phrase; clients go by the number.
const char* Reason(std::uint32_t status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Reads one request; false when the connection ends or breaks first.
bool ReadRequest(SSL* ssl, TestHttpRequest& request) {
  std::string data;
  char buffer[4096];
  std::size_t headerEnd;
  // The whole buffer is searched again after each read, so a blank line split between two reads is
  // still found.
  while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHeaderBytes) return false;
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  std::istringstream head(data.substr(0, headerEnd));
  std::string line;
  std::getline(head, line);
  std::istringstream requestLine(line);
  requestLine >> request.method >> request.target;
  while (std::getline(head, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // When a header is repeated, the last value replaces the earlier ones.
    request.headers[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
  }
  const auto length = request.headers.find("content-length");
  const std::size_t wanted = length == request.headers.end() ? 0 : std::stoul(length->second);
  // The read that completed the headers may have brought part of the body. With `headerEnd` at 120
  // and 150 bytes read, the body starts at 124 and 26 bytes are already here.
  request.body = data.substr(headerEnd + 4);
  while (request.body.size() < wanted) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return false;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

void WriteAll(SSL* ssl, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (n <= 0) return;  // The client went away, as a client that read enough may.
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

HttpsTestServer::HttpsTestServer(Responder serverResponder, HttpsTestServerOptions options)
    : responder(std::move(serverResponder)) {
  signal(SIGPIPE, SIG_IGN);  // A client that stops reading must not end the test.
  const TestPki& pki = Pki();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  context = ctx;
  if (ctx == nullptr) {
    error = "SSL_CTX_new failed";
    return;
  }
  // Security level 0 lets an old-protocol server be offered at all.
  SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
  SSL_CTX_set_min_proto_version(ctx, options.minimumVersion);
  SSL_CTX_set_max_proto_version(ctx, options.maximumVersion);
  // OpenSSL takes its own references to these objects, so the shared ones stay owned by `pki`.
  if (SSL_CTX_use_certificate(ctx, pki.server.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, pki.serverKey.get()) != 1 ||
      SSL_CTX_add1_chain_cert(ctx, pki.authority.get()) != 1) {
    error = "the test certificate was refused";
    return;
  }

  listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in `address` is still 0, so the system picks a free one at bind; getsockname then
  // writes it back into `address`.
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
    return;
  }
  port = ntohs(address.sin_port);
  // Started last, when everything the thread uses is set. After an early return there is no
  // thread, which is why the destructor tests `joinable`.
  acceptor = std::thread([this] { Accept(); });
}

HttpsTestServer::~HttpsTestServer() {
  {
    // Setting the flag under the mutex means a worker about to wait cannot miss the wake-up, and
    // Accept cannot add a socket after this loop. The lock must be released before the joins,
    // since workers take it to finish.
    const std::lock_guard<std::mutex> guard(mutex);
    stopping = true;
    for (const int socket : open) shutdown(socket, SHUT_RDWR);
  }
  stopped.notify_all();
  // With the acceptor gone `workers` no longer grows, so it can be walked without the lock. The
  // context goes last because the workers' sessions use it.
  if (acceptor.joinable()) acceptor.join();
  for (std::thread& worker : workers) worker.join();
  if (listener >= 0) close(listener);
  SSL_CTX_free(static_cast<SSL_CTX*>(context));
}

std::wstring HttpsTestServer::Url(const std::string& pathAndQuery) const {
  const std::string url = "https://localhost:" + std::to_string(port) + pathAndQuery;
  // Widens byte by byte, which is right for ASCII only; other characters must be percent-encoded
  // by the caller.
  return std::wstring(url.begin(), url.end());
}

const std::filesystem::path& HttpsTestServer::AuthorityFile() { return Pki().authorityFile; }

const std::filesystem::path& HttpsTestServer::BundleWithAuthority() { return Pki().bundleFile; }

std::vector<TestHttpRequest> HttpsTestServer::Requests() const {
  const std::lock_guard<std::mutex> guard(mutex);
  return requests;
}

std::string HttpsTestServer::LastHandshakeFailure() const {
  const std::lock_guard<std::mutex> guard(mutex);
  return handshakeFailure;
}

void HttpsTestServer::Accept() {
  while (!stopping.load()) {
    pollfd waiting{listener, POLLIN, 0};
    // The short timeout lets the loop notice `stopping` within about 50 ms without anything having
    // to wake it.
    if (poll(&waiting, 1, 50) <= 0) continue;
    const int socket = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    // Counted before the handshake, so connections that fail TLS are included here but not in
    // `handshakes`.
    ++connections;
    const std::lock_guard<std::mutex> guard(mutex);
    // The server may have begun to stop since the loop's test; a socket added now would miss the
    // destructor's shutdown.
    if (stopping.load()) {
      close(socket);
      break;
    }
    open.push_back(socket);
    workers.emplace_back([this, socket] { Serve(socket); });
  }
}

void HttpsTestServer::Serve(int socket) {
  // A guard against a client that hangs; the tests' own clients give up long before.
  timeval limit{30, 0};
  // The limit applies to each single receive, not to the whole request.
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context));
  SSL_set_fd(ssl, socket);
  TestHttpRequest request;
  if (SSL_accept(ssl) != 1) {
    char reason[256] = "handshake failed";
    // OpenSSL keeps its error queue per thread, and this thread serves one connection, so the code
    // belongs to this handshake. With an empty queue the default text stays.
    if (const unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
    const std::lock_guard<std::mutex> guard(mutex);
    handshakeFailure = reason;
  } else {
    ++handshakes;
    if (ReadRequest(ssl, request)) {
      {
        // Recorded before the responder runs, and the lock is dropped first, so a responder may
        // call Requests() and find this request there. Responders of several connections can run
        // at the same time.
        const std::lock_guard<std::mutex> guard(mutex);
        requests.push_back(request);
      }
      const TestHttpResponse response = responder(request);
      if (response.neverAnswer) {
        std::unique_lock<std::mutex> lock(mutex);
        // Waiting releases the mutex, so other connections go on while this one is held open.
        stopped.wait(lock, [this] { return stopping.load(); });
      } else {
        std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " +
                           Reason(response.status) + "\r\nConnection: close\r\n";
        if (response.status != 204) {
          text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        }
        for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
        text += "\r\n" + response.body;
        WriteAll(ssl, text);
        // Sends TLS's closing alert, by which the client can tell a complete end from a cut
        // connection.
        SSL_shutdown(ssl);
      }
    }
  }
  SSL_free(ssl);
  const std::lock_guard<std::mutex> guard(mutex);
  // SSL_free leaves the descriptor open, so it is closed here. Removing it from `open` under the
  // same lock keeps the destructor from shutting down a number the system has already given to
  // another socket.
  std::erase(open, socket);
  close(socket);
}

}  // namespace Quillbay::Testing
