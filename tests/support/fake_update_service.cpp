/*
 * An in-process fake of the update service. A POST to "/token" issues numbered tokens, or answers
 * with a configured status and body. Each GET route first checks that its bearer token was issued
 * and not refused. One mutex guards the token counter, the token answer, the hook, the refused set
 * and the GET log. The HttpsServer keeps its own record of every request.
 */
#include "support/fake_update_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

FakeUpdateService::FakeUpdateService(HttpsServer::Certificate certificate) : server(certificate)
{
    // The hook is copied under the lock and run without it, so a hook may call back into this
    // object, for example AnswerTokenRequests, without deadlocking on the mutex.
    server.Post("/token", [this](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        if (const std::function<void()> hook = tokenHook_) {
            lock.unlock();
            hook();
            lock.lock();
        }
        // A status other than 200, or any body set through AnswerTokenRequests, replaces issuing;
        // only the default of 200 with an empty body issues a token.
        if (tokenStatus_ != 200 || !tokenBody_.empty()) {
            response.status = tokenStatus_;
            response.set_content(tokenBody_, "application/json");
            return;
        }
        // Tokens are numbered from 1 in the order they are issued, so the first request gets
        // "token-1".
        const std::string token = "token-" + std::to_string(++tokensIssued_);
        response.set_content(R"({"access_token":")" + token + R"(","token_type":"bearer","expires_in":86399})",
                             "application/json");
    });
}

ServiceSettings FakeUpdateService::Settings() const
{
    ServiceSettings settings;
    // The host carries the server's port, since the server binds whatever port is free.
    settings.host = "127.0.0.1:" + std::to_string(server.port());
    settings.apiPath = "/api";
    settings.tokenPath = "/token";
    settings.caBundlePath = server.caBundlePath();
    return settings;
}

void FakeUpdateService::AnswerTokenRequests(int status, std::string body)
{
    std::lock_guard lock(mutex_);
    tokenStatus_ = status;
    tokenBody_ = std::move(body);
}

void FakeUpdateService::OnTokenRequest(std::function<void()> hook)
{
    std::lock_guard lock(mutex_);
    tokenHook_ = std::move(hook);
}

void FakeUpdateService::RefuseToken(const std::string& token)
{
    std::lock_guard lock(mutex_);
    refused_.insert(token);
}

bool FakeUpdateService::Accepts(const httplib::Request& request)
{
    // Every GET is logged before the decision, refused ones included. substr(7) drops "Bearer ",
    // so refused_ is compared with the bare token, such as "token-3". atoi reads the number after
    // "token-", and a number outside 1..tokensIssued_ is a token never issued.
    const std::string authorization = request.get_header_value("Authorization");
    std::lock_guard lock(mutex_);
    gets_.push_back({request.target, authorization, request.remote_port});
    const std::string prefix = "Bearer token-";
    if (authorization.rfind(prefix, 0) != 0 || refused_.count(authorization.substr(7)) != 0) {
        return false;
    }
    const int number = std::atoi(authorization.c_str() + prefix.size());
    return number >= 1 && number <= tokensIssued_;
}

void FakeUpdateService::Answer(const std::string& path, std::string body, int status)
{
    // The body and status are captured by value for the handler's lifetime.
    Answer(path, [body, status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, "application/json");
    });
}

void FakeUpdateService::Answer(const std::string& path, HttpsServer::Handler handler)
{
    // The token check runs before the handler; a refused request gets 401 with kDenied and its
    // handler never runs.
    server.Get(path, [this, handler](const httplib::Request& request, httplib::Response& response) {
        if (!Accepts(request)) {
            response.status = 401;
            response.set_content(kDenied, "application/json");
            return;
        }
        handler(request, response);
    });
}

std::vector<FakeUpdateService::SeenGet> FakeUpdateService::gets() const
{
    std::lock_guard lock(mutex_);
    return gets_;
}

std::vector<std::string> FakeUpdateService::tokenForms() const
{
    std::vector<std::string> forms;
    // These are the bodies of every POST the server received, in arrival order, read from the
    // server's own record.
    for (const HttpsServer::ReceivedRequest& request : server.requests()) {
        if (request.method == "POST") {
            forms.push_back(request.body);
        }
    }
    return forms;
}

std::vector<std::string> FakeUpdateService::methodsSeen() const
{
    std::vector<std::string> methods;
    for (const HttpsServer::ReceivedRequest& request : server.requests()) {
        methods.push_back(request.method);
    }
    return methods;
}

std::string Envelope(const std::string& returnString, int status, const std::string& errorMessage)
{
    // returnString and errorMessage go in as raw JSON text, so a string needs its own quotes:
    // Envelope("\"x\"", 2) gives {..."returnString":"x","Status":2}.
    return R"({"AdditionalData":null,"ErrorMessage":)" + errorMessage + R"(,"ExtensionData":{},"returnString":)" +
           returnString + R"(,"Status":)" + std::to_string(status) + "}";
}

// The port is left at zero, so bind takes a free loopback port that getsockname then reads.
// Without listen, connections to it are refused. port_ stays 0 if the socket, bind or getsockname
// fails.
RefusingPort::RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
}

RefusingPort::~RefusingPort()
{
    // Closing the socket gives the port back.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}
