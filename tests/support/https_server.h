#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A throw-away CA and a server certificate (for 127.0.0.1 and localhost) signed by it, or, when
// not `trusted`, by a second CA. The CA's certificate lies in `caBundlePath`, inside `folder`, a
// new temporary folder that the caller removes.
struct TestTlsIdentity {
    std::filesystem::path folder;
    std::filesystem::path caBundlePath;
    std::shared_ptr<X509> certificate;
    std::shared_ptr<EVP_PKEY> key;
};
TestTlsIdentity MakeTestTlsIdentity(bool trusted);

// An HTTPS server inside the test process, on 127.0.0.1 with an ephemeral port. Its certificate
// (for 127.0.0.1 and localhost) is signed by a throw-away CA made for this server; the CA's
// certificate lies in a temporary file that a client takes as its CA bundle. An untrusted server
// presents a certificate from a second CA that the bundle does not hold.
//
// Routes may be added at any time, also while requests run; a request without a route gets 404.
// httplib's own Range handling is switched off: a handler answers a Range request as it likes
// (ServeContent honours it).
class HttpsServer {
public:
    enum class Certificate { Trusted, Untrusted };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // A request as the server received it.
    struct ReceivedRequest {
        std::string method;
        std::string target;               // as sent: not decoded, with the query
        std::string path;                 // decoded, without the query
        httplib::Params params;           // query and form parameters
        httplib::Headers headers;
        std::string body;
    };

    explicit HttpsServer(Certificate certificate = Certificate::Trusted);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    void Get(const std::string& path, Handler handler);
    void Post(const std::string& path, Handler handler);

    int port() const { return port_; }
    // "https://127.0.0.1:<port>", without a trailing "/".
    std::string url() const;
    // The CA certificate (PEM) that signed a trusted server's certificate.
    std::string caBundlePath() const { return caBundlePath_.string(); }

    std::vector<ReceivedRequest> requests() const;
    int requestCount() const;
    // TCP connections accepted so far: fewer than requests when a client reuses its connection.
    int connectionCount() const { return connections_.load(); }

private:
    void Dispatch(const httplib::Request& request, httplib::Response& response);

    std::filesystem::path folder_;
    std::filesystem::path caBundlePath_;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Handler> routes_; // (method, path)
    std::vector<ReceivedRequest> received_;
};

// Answers with `content`: 200 with all of it, or 206 from the first byte of a "Range: bytes=N-"
// request (416 when N lies beyond the end).
void ServeContent(const httplib::Request& request, httplib::Response& response,
                  const std::string& content);

// Answers with headers that announce all of `content` (status 200 unless the handler set another),
// sends its first `bytes` bytes and then closes the connection: a transfer broken off part way.
void ServeBrokenContent(httplib::Response& response, const std::string& content, size_t bytes);

// The first byte that a "Range: bytes=N-" header asks for; nothing without a Range header.
std::optional<size_t> RangeStart(const httplib::Request& request);
