#include "service/service_http.h"

#include <openssl/ssl.h>

namespace {

// The answers carry the token and the requests the password: OpenSSL overwrites its copies of
// what it deciphered once they have been read, and when the connection goes.
CURLcode CleansePlaintext(CURL*, void* context, void*)
{
    SSL_CTX_set_options(static_cast<SSL_CTX*>(context), SSL_OP_CLEANSE_PLAINTEXT);
    return CURLE_OK;
}

// libcurl calls the callbacks from C frames, which no exception may cross.
size_t AppendBody(char* data, size_t size, size_t count, void* body)
{
    auto& text = *static_cast<SecretText*>(body);
    const size_t bytes = size * count;
    // Taking less than offered fails the request.
    if (bytes > kLongestServiceAnswer - text.size()) return 0;
    try {
        text.Append(std::string_view(data, bytes));
    } catch (...) {
        return 0;
    }
    return bytes;
}

int OnProgress(void* client, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    return static_cast<ServiceHttpClient*>(client)->ShouldStop(downloaded + uploaded) ? 1 : 0;
}

CURLcode Configure(CURL* handle, const ServiceEndpoint& endpoint, ServiceHttpClient* client)
{
    CURLcode result = UseVerifiedHttps(handle, endpoint.caBundlePath);
    // Time-outs without signals: several threads may call the service at once.
    if (result == CURLE_OK) result = curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (result == CURLE_OK) {
        result = curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(endpoint.connectTimeout.count()));
    }
    if (result == CURLE_OK) result = curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    if (result == CURLE_OK) result = curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
    if (result == CURLE_OK) result = curl_easy_setopt(handle, CURLOPT_XFERINFODATA, client);
    if (result == CURLE_OK) result = curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, AppendBody);
    // The path is sent exactly as formed; libcurl must not resolve "." or ".." segments.
    if (result == CURLE_OK) result = curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    // HTTP/1.1 only: the HTTP/2 library keeps copies of the headers (the token among them) in
    // memory of its own, which nothing overwrites; libcurl's own memory is overwritten when freed.
    if (result == CURLE_OK) result = curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    if (result == CURLE_OK) result = curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, CleansePlaintext);
    return result;
}

} // namespace

bool IsCancelled(const std::atomic<int>* flag)
{
    return flag != nullptr && flag->load() != 0;
}

ServiceHttpClient::ServiceHttpClient(const ServiceEndpoint& endpoint, const std::atomic<int>* cancelFlag)
    : endpoint_(endpoint), cancelFlag_(cancelFlag), handle_(MakeCurlEasy())
{
    configured_ = handle_ && Configure(handle_.get(), endpoint_, this) == CURLE_OK;
}

std::string ServiceHttpClient::Url(const std::string& path) const
{
    return "https://" + endpoint_.host + path;
}

bool ServiceHttpClient::ShouldStop(curl_off_t bytesMoved) noexcept
{
    if (IsCancelled(cancelFlag_)) {
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (bytesMoved != lastBytesMoved_) {
        lastBytesMoved_ = bytesMoved;
        lastMove_ = now;
        return false;
    }
    return now - lastMove_ >= endpoint_.idleTimeout;
}

HttpAnswer ServiceHttpClient::Get(const std::string& url, const SecretText& bearerToken)
{
    if (!configured_) {
        return {};
    }
    SecretText header("Authorization: Bearer ");
    header.Append(bearerToken.view());
    // A list of our own, so that no copy of the header is made that would not be overwritten.
    curl_slist headers{const_cast<char*>(header.c_str()), nullptr};
    if (curl_easy_setopt(handle_.get(), CURLOPT_URL, url.c_str()) != CURLE_OK ||
        curl_easy_setopt(handle_.get(), CURLOPT_HTTPGET, 1L) != CURLE_OK) {
        return {};
    }
    return Perform(&headers);
}

HttpAnswer ServiceHttpClient::PostForm(const std::string& url, const SecretText& form)
{
    // libcurl sends the form from our buffer, without a copy of its own.
    if (!configured_ || curl_easy_setopt(handle_.get(), CURLOPT_URL, url.c_str()) != CURLE_OK ||
        curl_easy_setopt(handle_.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size())) != CURLE_OK ||
        curl_easy_setopt(handle_.get(), CURLOPT_POSTFIELDS, form.c_str()) != CURLE_OK) {
        return {};
    }
    return Perform(nullptr);
}

HttpAnswer ServiceHttpClient::Perform(curl_slist* headers)
{
    HttpAnswer answer;
    CURL* handle = handle_.get();
    if (curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers) != CURLE_OK ||
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body) != CURLE_OK) {
        return answer;
    }
    lastBytesMoved_ = 0;
    lastMove_ = std::chrono::steady_clock::now();
    const CURLcode result = curl_easy_perform(handle);
    // The header list dies with the request; libcurl must not keep pointing at it.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_off_t tlsDone = 0;
    curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &tlsDone);
    answer.tlsEstablished = result == CURLE_OK || tlsDone > 0;
    // An encoded body is not the answer's text: the request brought no answer that can be read.
    answer.answered = result == CURLE_OK && !BodyCodingOf(handle);
    if (answer.answered) {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    } else {
        answer.body.Clear();
    }
    return answer;
}
