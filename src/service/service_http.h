#pragma once

#include "platform/curl_handle.h"
#include "service/service_credentials.h"
#include "service/service_settings.h"

#include <atomic>
#include <chrono>
#include <string>

// The longest answer taken, far above any the service gives: a longer one fails its request as
// one that brought no answer, instead of being held whole, however long it is.
inline constexpr size_t kLongestServiceAnswer = 16 << 20;

// What one HTTPS request to the update service brought back.
struct HttpAnswer {
    bool answered = false;       // an HTTP answer came, whatever its status, with its body not encoded
    bool tlsEstablished = false; // the connection reached a verified TLS session
    long status = 0;
    SecretText body;             // the token's answer holds the token
};

// One client of the update service. Its requests share one connection while the server keeps
// it open (a broken one is opened anew). A request ends when the cancel flag is set or when
// no byte moves for the endpoint's idle time.
class ServiceHttpClient {
public:
    ServiceHttpClient(const ServiceEndpoint& endpoint, const std::atomic<int>* cancelFlag);
    ServiceHttpClient(const ServiceHttpClient&) = delete;
    ServiceHttpClient& operator=(const ServiceHttpClient&) = delete;

    // "https://" + host + path.
    std::string Url(const std::string& path) const;
    HttpAnswer Get(const std::string& url, const SecretText& bearerToken);
    // Sends `form` as an "application/x-www-form-urlencoded" body.
    HttpAnswer PostForm(const std::string& url, const SecretText& form);

    // Called by libcurl while a request runs.
    bool ShouldStop(curl_off_t bytesMoved) noexcept;

private:
    HttpAnswer Perform(curl_slist* headers);

    const ServiceEndpoint& endpoint_;
    const std::atomic<int>* cancelFlag_;
    CurlEasy handle_;
    bool configured_ = false;
    curl_off_t lastBytesMoved_ = 0;
    std::chrono::steady_clock::time_point lastMove_;
};

// True when `flag` is given and set.
bool IsCancelled(const std::atomic<int>* flag);
