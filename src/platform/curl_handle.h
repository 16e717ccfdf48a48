#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// The one owner of a libcurl easy handle.
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

// Sets libcurl's global state up, once per process, whichever thread asks first; every later
// call does nothing. libcurl is given allocation functions that overwrite each block before it is
// freed, so that nothing it held (request headers with a token, a form with a password) stays
// readable in memory. Must come before the first other libcurl call of the process: MakeCurlEasy
// calls it, and the program calls it at start, before any thread runs.
void InitCurlOnce();

// While one lives, what libcurl frees on its thread is freed without being overwritten: for a
// transfer that carries nothing secret (a download of a public file), whose receive buffer,
// freed at the end of each transfer, would otherwise cost a wipe per file.
class CurlFreesUnwiped {
public:
    CurlFreesUnwiped();
    ~CurlFreesUnwiped();
    CurlFreesUnwiped(const CurlFreesUnwiped&) = delete;
    CurlFreesUnwiped& operator=(const CurlFreesUnwiped&) = delete;
};

// A new easy handle, empty when libcurl cannot make one. Sets libcurl up first (InitCurlOnce).
CurlEasy MakeCurlEasy();

// Allows https alone and verifies the server's certificate chain and host name: against the
// system's trust store, or against the CA bundle `caBundlePath` when it is not empty (test servers
// only). Returns the first option that libcurl refuses, else CURLE_OK.
CURLcode UseVerifiedHttps(CURL* handle, const std::string& caBundlePath);

// The value of header `name` in the last answer of the handle's last transfer; nothing without one.
std::optional<std::string_view> LastAnswerHeader(CURL* handle, const char* name);

// The coding of the last answer's body when it is not the resource's own bytes: a
// Content-Encoding other than "identity" ("gzip", say), or a transfer coding other than
// "chunked", which libcurl does not undo here. Nothing when the body is the bytes themselves.
std::optional<std::string> BodyCodingOf(CURL* handle);

// True when the last answer marked where its body ends: by a Content-Length, by chunked framing,
// or by the framing of HTTP/2 and later. An HTTP/1.x body that simply ends with the connection
// cannot be told from one that was cut off.
bool AnswerEndIsMarked(CURL* handle);
