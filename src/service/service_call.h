#pragma once

#include "service/service_settings.h"

#include <atomic>
#include <string>
#include <string_view>

// Results of RequestAccessToken.
enum TokenResult : int {
    kTokenStored = 0,    // a token is in g_accessToken
    kTokenNoAnswer = 1,  // no connection, failed TLS or certificate check, time-out
    kTokenHttpError = 2, // an HTTP status other than 200
    kTokenMissing = 3,   // no usable "access_token" in the answer
};

// Results of CallServiceApi.
enum ServiceCallResult : int {
    kServiceNoConnection = -2, // the connection to the host failed (certificate refused included)
    kServiceCancelled = -1,    // the cancel flag was found set
    kServiceOk = 0,            // an ordinary answer
    kServiceNoToken = 1,       // a token was needed and could not be had
    kServiceNoAnswer = 2,      // the request brought no answer
    kServiceErrorAnswer = 3,   // the service answered with an error answer
    kServiceTokenRefused = 4,  // the service refused a token obtained during the same call
    kServiceNullReference = 5, // the service answered with a null-reference error
};

// Obtains an access token by the password grant with g_serviceUser and g_servicePassword and
// stores it in g_accessToken, which stays empty on every other result.
int RequestAccessToken(const ServiceEndpoint& endpoint);

// Sends one authenticated GET of `method` with `arguments` (already joined with "/", see
// JoinServiceArguments) and stores the whole answer in `answerOut` on kServiceOk; `answerOut` is
// left untouched otherwise. A refused token that was held from an earlier call is renewed once.
// `cancelFlag` may be set by another thread at any time; it also ends a request on its way.
int CallServiceApi(std::string_view method, std::string_view arguments, std::string& answerOut,
                   const std::atomic<int>* cancelFlag, const ServiceEndpoint& endpoint);
