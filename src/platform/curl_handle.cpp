#include "platform/curl_handle.h"

#include <mutex>

CurlEasy MakeCurlEasy()
{
    // curl_easy_init would set the global state up by itself; doing it once here stays safe with
    // builds of libcurl whose set-up is not thread-safe.
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlEasy(curl_easy_init());
}

CURLcode UseVerifiedHttps(CURL* handle, const std::string& caBundlePath)
{
    CURLcode result = curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    if (result == CURLE_OK) result = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    if (result == CURLE_OK) result = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (result == CURLE_OK && !caBundlePath.empty()) {
        result = curl_easy_setopt(handle, CURLOPT_CAINFO, caBundlePath.c_str());
    }
    return result;
}
