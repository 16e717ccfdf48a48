#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// The one owner of a libcurl easy handle.
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

// A new easy handle, empty when libcurl cannot make one. libcurl's global state is set up once per
// process, before the first handle, whichever thread asks first.
CurlEasy MakeCurlEasy();

// Allows https alone and verifies the server's certificate chain and host name: against the
// system's trust store, or against the CA bundle `caBundlePath` when it is not empty (test servers
// only). Returns the first option that libcurl refuses, else CURLE_OK.
CURLcode UseVerifiedHttps(CURL* handle, const std::string& caBundlePath);
