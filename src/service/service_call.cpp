#include "service/service_call.h"

#include "platform/ascii_text.h"
#include "service/service_credentials.h"
#include "service/service_http.h"
#include "service/service_json.h"
#include "service/service_path.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Text whose buffer is overwritten when it is freed.
using WipedString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// The JSON document takes an allocator of one parameter.
template <typename T>
using WipingStdAllocator = WipingAllocator<T>;

// A JSON document for answers that hold a secret: every block it allocates, its texts and the
// parser's own buffer included, is overwritten when it is freed.
using SecretJson = nlohmann::basic_json<std::map, std::vector, WipedString, bool, std::int64_t, std::uint64_t, double,
                                        WipingStdAllocator>;

// A token travels in a header line, so a character that could end or break that line makes it unusable.
bool UsableToken(std::string_view token)
{
    return !token.empty() &&
           std::none_of(token.begin(), token.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// The member "access_token" of a token answer, read as the service's members are (a string's
// characters, or a number, true, false or null as written). The document is one whose every
// block, its text included, is overwritten when it is freed.
//
// The JSON reader also keeps the characters of the token it read last in a buffer of its own,
// freed as it is. So the answer is read as the middle element of an array between two strings as
// long as the answer itself: the first makes that buffer large enough for every token of the
// answer, the last writes over all of it.
std::optional<SecretText> TakeToken(const SecretText& body)
{
    const std::string filler(body.size(), 'x');
    SecretText text("[\"");
    text.Append(filler);
    text.Append("\",");
    text.Append(body.view());
    text.Append(",\"");
    text.Append(filler);
    text.Append("\"]");
    const SecretJson array = SecretJson::parse(text.view(), nullptr, false);
    if (!array.is_array() || array.size() != 3 || !array[1].is_object()) return std::nullopt;
    const SecretJson& document = array[1];
    const auto member = document.find("access_token");
    if (member == document.end()) return std::nullopt;
    if (member->is_string()) return SecretText(member->get_ref<const SecretJson::string_t&>());
    if (!member->is_primitive()) return std::nullopt;
    return SecretText(member->dump());
}

// The password-grant form with the service account.
SecretText TokenForm()
{
    SecretText form("Username=");
    FormEncode(g_serviceUser.Copy().view(), form);
    form.Append("&Password=");
    FormEncode(g_servicePassword.Copy().view(), form);
    form.Append("&grant_type=password");
    return form;
}

// RequestAccessToken that also hands the new token to its caller, so that a call goes on with the
// token it obtained even when another thread renews the shared one meanwhile. The caller's cancel
// flag ends it too: the service may hold a token request as long as any other.
int ObtainAccessToken(const ServiceEndpoint& endpoint, SecretText& token, const std::atomic<int>* cancelFlag)
{
    try {
        const SecretText form = TokenForm();
        g_accessToken.Clear();
        ServiceHttpClient client(endpoint, cancelFlag);
        const HttpAnswer answer = client.PostForm(client.Url(endpoint.tokenPath), form);
        if (!answer.answered) {
            return kTokenNoAnswer;
        }
        if (answer.status != 200) {
            return kTokenHttpError;
        }
        std::optional<SecretText> received = TakeToken(answer.body);
        if (!received || !UsableToken(received->view())) {
            return kTokenMissing;
        }
        g_accessToken.Set(received->view());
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
             const std::atomic<int>* cancelFlag, const ServiceEndpoint& endpoint, SecretText& token, bool fresh)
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
        if (ContainsIgnoringCase(answer.body.view(), "Authorization has been denied for this request.")) {
            if (fresh) {
                return kServiceTokenRefused;
            }
            if (ObtainAccessToken(endpoint, token, cancelFlag) != kTokenStored) {
                return IsCancelled(cancelFlag) ? kServiceCancelled : kServiceNoToken;
            }
            if (IsCancelled(cancelFlag)) {
                return kServiceCancelled;
            }
            fresh = true;
            continue;
        }
        const int result = ClassifyAnswer(answer.body.view());
        if (result == kServiceOk) {
            answerOut = answer.body.view();
        }
        return result;
    }
}

} // namespace

int RequestAccessToken(const ServiceEndpoint& endpoint)
{
    SecretText token;
    return ObtainAccessToken(endpoint, token, nullptr);
}

int CallServiceApi(std::string_view method, std::string_view arguments, std::string& answerOut,
                   const std::atomic<int>* cancelFlag, const ServiceEndpoint& endpoint)
{
    try {
        SecretText token = g_accessToken.Copy();
        const bool fresh = token.empty();
        if (fresh && ObtainAccessToken(endpoint, token, cancelFlag) != kTokenStored) {
            return IsCancelled(cancelFlag) ? kServiceCancelled : kServiceNoToken;
        }
        return Exchange(method, arguments, answerOut, cancelFlag, endpoint, token, fresh);
    } catch (...) {
        return kServiceNoAnswer;
    }
}
