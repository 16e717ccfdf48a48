/*
 * Checks that a curl easy handle set up by UseVerifiedHttps trusts only the given CA and only
 * HTTPS, and checks the local HttpsServer that later tests rely on. The first Fetch sets up one
 * request on a caller's handle, runs it and gathers the curl result, HTTP status and body into a
 * Reply. The second Fetch makes a fresh handle for each call, so its requests never share a
 * connection, while tests that pass one handle get connection reuse. The server records each
 * request and counts each connection, so tests can check what arrived.
 */
#include "platform/curl_handle.h"

#include "support/https_server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// result is curl's own outcome; status stays 0 when no HTTP response arrived, as after a failed
// certificate check.
struct Reply {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string body;
};

// The libcurl write callback; returning the full size * count takes every byte, while any other
// count would make curl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// One request on `handle`, trusting `caBundle`; a POST when `postBody` is given, and with a Range
// header when `range` is given.
Reply Fetch(CURL* handle, const std::string& url, const std::string& caBundle,
            const char* postBody = nullptr, const char* range = nullptr)
{
    Reply reply;
    EXPECT_EQ(UseVerifiedHttps(handle, caBundle), CURLE_OK);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply.body);
    // A null range clears one left by an earlier request on a reused handle, so a later plain
    // fetch gets the whole body.
    curl_easy_setopt(handle, CURLOPT_RANGE, range);
    // Setting HTTPGET switches a reused handle back to GET after an earlier POST.
    if (postBody) curl_easy_setopt(handle, CURLOPT_POSTFIELDS, postBody);
    else curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    reply.result = curl_easy_perform(handle);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

Reply Fetch(const std::string& url, const std::string& caBundle)
{
    // A new handle per call, so each call opens its own connection: two calls count as two.
    CurlEasy handle = MakeCurlEasy();
    return Fetch(handle.get(), url, caBundle);
}

TEST(VerifiedHttps, TrustsTheServerSignedByTheGivenCaUnderBothItsNames)
{
    HttpsServer server;
    server.Get("/a", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("hello", "text/plain");
    });

    // The certificate must name both the address and the host name, or one of these fetches fails
    // verification.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        Reply reply = Fetch("https://" + host + ":" + std::to_string(server.port()) + "/a",
                            server.caBundlePath());
        EXPECT_EQ(reply.result, CURLE_OK) << host;
        EXPECT_EQ(reply.status, 200) << host;
        EXPECT_EQ(reply.body, "hello") << host;
    }
}

TEST(VerifiedHttps, RefusesAServerWhoseCertificateItDoesNotTrust)
{
    HttpsServer server(HttpsServer::Certificate::Untrusted);
    server.Get("/a", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secret", "text/plain");
    });

    Reply reply = Fetch(server.url() + "/a", server.caBundlePath());

    EXPECT_EQ(reply.result, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(reply.body, "");
    // Verification fails during the handshake, so no request ever reaches a handler.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(VerifiedHttps, RefusesPlainHttp)
{
    HttpsServer server;
    std::string url = server.url();
    url.replace(0, 5, "http");
    EXPECT_EQ(Fetch(url + "/a", server.caBundlePath()).result, CURLE_UNSUPPORTED_PROTOCOL);
}

TEST(HttpsServer, HandsHeadersAndBodyToTheHandlerAndRecordsEachRequest)
{
    HttpsServer server;
    server.Post("/token", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.body + "|" + request.get_header_value("Content-Type"),
                             "text/plain");
    });

    CurlEasy handle = MakeCurlEasy();
    Reply posted = Fetch(handle.get(), server.url() + "/token", server.caBundlePath(), "a=1&b=2");
    // Same handle as the POST; /none has no handler, so the server answers 404.
    Reply missing = Fetch(handle.get(), server.url() + "/none?x=y", server.caBundlePath());

    EXPECT_EQ(posted.body, "a=1&b=2|application/x-www-form-urlencoded");
    EXPECT_EQ(missing.status, 404);
    ASSERT_EQ(server.requestCount(), 2);
    const auto requests = server.requests();
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "a=1&b=2");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/none?x=y");
    EXPECT_EQ(requests[1].path, "/none");
    EXPECT_EQ(requests[1].params.find("x")->second, "y");
    // Both requests went over the handle's one connection.
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(HttpsServer, CountsEachNewConnection)
{
    HttpsServer server;
    Fetch(server.url() + "/a", server.caBundlePath());
    Fetch(server.url() + "/a", server.caBundlePath());
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(HttpsServer, ServesRangesAndBrokenTransfers)
{
    HttpsServer server;
    const std::string content = "0123456789";
    server.Get("/whole", [&](const httplib::Request& request, httplib::Response& response) {
        ServeContent(request, response, content);
    });
    server.Get("/ignoring-range", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(content, "application/octet-stream");
    });
    server.Get("/broken", [&](const httplib::Request&, httplib::Response& response) {
        ServeBrokenContent(response, content, 4);
    });
    CurlEasy handle = MakeCurlEasy();
    const std::string ca = server.caBundlePath();

    Reply whole = Fetch(handle.get(), server.url() + "/whole", ca);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, content);

    // Range "6-" goes out as "bytes=6-"; of the 10 bytes, indexes 6 to 9 come back with 206.
    Reply tail = Fetch(handle.get(), server.url() + "/whole", ca, nullptr, "6-");
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, "6789");
    EXPECT_EQ(server.requests().back().headers.find("Range")->second, "bytes=6-");

    // A range starting at 10 lies past the last byte (index 9), so 416.
    Reply beyond = Fetch(handle.get(), server.url() + "/whole", ca, nullptr, "10-");
    EXPECT_EQ(beyond.status, 416);

    // A handler that ignores the Range header sends the whole content.
    Reply ignored = Fetch(handle.get(), server.url() + "/ignoring-range", ca, nullptr, "6-");
    EXPECT_EQ(ignored.status, 200);
    EXPECT_EQ(ignored.body, content);

    // The handler stops after 4 bytes: curl keeps "0123" and reports the transfer as partial.
    Reply broken = Fetch(handle.get(), server.url() + "/broken", ca);
    EXPECT_EQ(broken.result, CURLE_PARTIAL_FILE);
    EXPECT_EQ(broken.body, "0123");
}

} // namespace
