#pragma once

#include "service/service_settings.h"
#include "support/https_server.h"

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The update service as the client sees it, on an in-process HTTPS server: a token endpoint that
// issues "token-1", "token-2", ... and methods that answer only a bearer of an issued token.
class FakeUpdateService {
public:
    static constexpr const char* kDenied = R"({"Message":"Authorization has been denied for this request."})";

    explicit FakeUpdateService(HttpsServer::Certificate certificate = HttpsServer::Certificate::Trusted);

    ServiceSettings Settings() const;
    ServiceEndpoint Endpoint() const { return ChooseServiceEndpoint(Settings()); }

    // The token endpoint answers `status` with `body` instead of issuing a token.
    void AnswerTokenRequests(int status, std::string body);
    // Called at each token request before it is answered, on the server's thread.
    void OnTokenRequest(std::function<void()> hook);
    // Issued tokens that the methods refuse from now on.
    void RefuseToken(const std::string& token);
    // Answers a GET of `path` (as the server decodes it) with `body` and `status`.
    void Answer(const std::string& path, std::string body, int status = 200);
    void Answer(const std::string& path, HttpsServer::Handler handler);

    struct SeenGet {
        std::string target; // as sent, before decoding
        std::string authorization;
        int remotePort = 0;
    };
    std::vector<SeenGet> gets() const;
    std::vector<std::string> tokenForms() const;
    // "POST" and "GET" in the order the requests came.
    std::vector<std::string> methodsSeen() const;

private:
    bool Accepts(const httplib::Request& request);

    mutable std::mutex mutex_;
    int tokensIssued_ = 0;
    int tokenStatus_ = 200;
    std::string tokenBody_;
    std::function<void()> tokenHook_;
    std::set<std::string> refused_;
    std::vector<SeenGet> gets_;

public:
    // Last, so that it stops before the state its handlers use goes.
    HttpsServer server;
};

// An ordinary answer of the service: the envelope with `returnString` (JSON text) and `status`.
std::string Envelope(const std::string& returnString, int status = 0, const std::string& errorMessage = "null");

// A local port that refuses every connection: bound, so that no one else takes it, but not listening.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};
