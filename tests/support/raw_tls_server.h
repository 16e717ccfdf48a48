#pragma once

#include "support/https_server.h"

#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A TLS server on 127.0.0.1 that sends each answer byte for byte as the test wrote it and ends it
// as told: for answers that an HTTP library would frame for itself (a body that ends with the
// connection, with or without TLS's close_notify). It trusts and serves like HttpsServer (the same
// kind of throw-away CA) and handles one connection at a time. A request's body (by its
// Content-Length) is read and dropped.
class RawTlsServer {
public:
    enum class End {
        KeepOpen,    // the connection waits for the next request
        CloseNotify, // TLS close_notify, then the connection is closed
        Cut,         // the connection is closed without close_notify
    };
    struct Answer {
        std::string bytes; // status line, headers and body, as sent
        End end = End::KeepOpen;
    };
    // Given the request's head (request line and headers), the answer to send.
    using Handler = std::function<Answer(const std::string& head)>;

    // An answer over HTTP/2 (offered to the client by ALPN): status 200, with no content-length,
    // the body in one DATA frame that ends the stream.
    struct Http2Answer {
        std::string body; // at most 16384 bytes: one frame
        bool gzip = false; // with "content-encoding: gzip"
    };

    explicit RawTlsServer(Handler handler);
    // HTTP/2 only: a client that does not take it is cut off.
    explicit RawTlsServer(Http2Answer answer);
    // HTTP/2 offered beside HTTP/1.1: a client that takes it gets `answer` to every request, one
    // that does not gets the handler's answers.
    RawTlsServer(Handler handler, Http2Answer answer);
    ~RawTlsServer();
    RawTlsServer(const RawTlsServer&) = delete;
    RawTlsServer& operator=(const RawTlsServer&) = delete;

    // "https://127.0.0.1:<port>".
    std::string url() const;
    // "127.0.0.1:<port>".
    std::string host() const;
    std::string caBundlePath() const { return identity_.caBundlePath.string(); }
    // The heads of the requests in the order they came; an HTTP/2 request as
    // "HTTP/2 request on stream <n>".
    std::vector<std::string> heads() const;

private:
    void Run();
    void Serve(int connection);
    void ServeHttp2(SSL* ssl);

    TestTlsIdentity identity_;
    Handler handler_;
    std::optional<Http2Answer> http2_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    std::thread thread_;
};

// "<version> <status> X\r\n", each header line and the blank line that ends the head.
std::string AnswerHead(int status, const std::vector<std::string>& headers, const std::string& version = "HTTP/1.1");
// `body` in chunked framing, with its last chunk.
std::string ChunkedBody(const std::string& body);
