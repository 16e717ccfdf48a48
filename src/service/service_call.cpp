#include "service/service_call.h"

#include "service/service_credentials.h"
#include "service/service_http.h"
#include "service/service_json.h"
#include "service/service_path.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {

bool ContainsIgnoringCase(std::string_view text, std::string_view word)
{
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto found = std::search(text.begin(), text.end(), word.begin(), word.end(),
                                   [&](char a, char b) { return lower(a) == lower(b); });
    return found != text.end();
}

// A token travels in a header line, so a character that could end or break that line makes it unusable.
bool UsableToken(std::string_view token)
{
    return !token.empty() &&
           std::none_of(token.begin(), token.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// RequestAccessToken that also hands the new token to its caller, so that a call goes on with the
// token it obtained even when another thread renews the shared one meanwhile.
int ObtainAccessToken(const ServiceEndpoint& endpoint, std::string& token)
{
    try {
        std::string form = "Username=" + FormEncode(g_serviceUser.Get()) +
                           "&Password=" + FormEncode(g_servicePassword.Get()) + "&grant_type=password";
        g_accessToken.Clear();
        ServiceHttpClient client(endpoint, nullptr);
        const HttpAnswer answer = client.PostForm(client.Url(endpoint.tokenPath), form);
        WipeText(form);
        if (!answer.answered) {
            return kTokenNoAnswer;
        }
        if (answer.status != 200) {
            return kTokenHttpError;
        }
        const nlohmann::json document = nlohmann::json::parse(answer.body, nullptr, false);
        std::optional<std::string> received = MemberText(document, "access_token");
        if (!received || !UsableToken(*received)) {
            return kTokenMissing;
        }
        g_accessToken.Set(*received);
        token = std::move(*received);
        return kTokenStored;
    } catch (...) {
        return kTokenNoAnswer;
    }
}

// The answer tests after a refused token has been ruled out.
int ClassifyAnswer(std::string_view body)
{
    if (!ContainsIgnoringCase(body, "AdditionalData") || !ContainsIgnoringCase(body, "ExtensionData")) {
        return kServiceErrorAnswer;
    }
    constexpr std::array<std::string_view, 5> kFailureWords = {"Forbidden", "Request Error", "Endpoint not found",
                                                                "Runtime Error", "Server Error"};
    for (const std::string_view word : kFailureWords) {
        if (ContainsIgnoringCase(body, word)) {
            return kServiceErrorAnswer;
        }
    }
    if (ContainsIgnoringCase(body, "object reference not set to an instance of an object")) {
        return kServiceNullReference;
    }
    return kServiceOk;
}

int Exchange(std::string_view method, std::string_view arguments, std::string& answerOut,
             const std::atomic<int>* cancelFlag, const ServiceEndpoint& endpoint, std::string token, bool fresh)
{
    ServiceHttpClient client(endpoint, cancelFlag);
    if (IsCancelled(cancelFlag)) {
        return kServiceCancelled;
    }
    const std::string url = client.Url(ServiceRequestPath(endpoint.apiPath, method, arguments));
    for (bool firstRequest = true;; firstRequest = false) {
        HttpAnswer answer = client.Get(url, token);
        if (IsCancelled(cancelFlag)) {
            return kServiceCancelled;
        }
        if (!answer.answered) {
            return firstRequest && !answer.tlsEstablished ? kServiceNoConnection : kServiceNoAnswer;
        }
        if (ContainsIgnoringCase(answer.body, "Authorization has been denied for this request.")) {
            if (fresh) {
                return kServiceTokenRefused;
            }
            if (ObtainAccessToken(endpoint, token) != kTokenStored) {
                return kServiceNoToken;
            }
            if (IsCancelled(cancelFlag)) {
                return kServiceCancelled;
            }
            fresh = true;
            continue;
        }
        const int result = ClassifyAnswer(answer.body);
        if (result == kServiceOk) {
            answerOut = std::move(answer.body);
        }
        return result;
    }
}

} // namespace

int RequestAccessToken(const ServiceEndpoint& endpoint)
{
    std::string token;
    return ObtainAccessToken(endpoint, token);
}

int CallServiceApi(std::string_view method, std::string_view arguments, std::string& answerOut,
                   const std::atomic<int>* cancelFlag, const ServiceEndpoint& endpoint)
{
    try {
        std::string token = g_accessToken.Get();
        const bool fresh = token.empty();
        if (fresh && ObtainAccessToken(endpoint, token) != kTokenStored) {
            return kServiceNoToken;
        }
        return Exchange(method, arguments, answerOut, cancelFlag, endpoint, std::move(token), fresh);
    } catch (...) {
        return kServiceNoAnswer;
    }
}
