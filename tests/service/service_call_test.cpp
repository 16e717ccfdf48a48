/*
 * Runs CallServiceApi and RequestAccessToken against a local HTTPS service that records what it
 * receives. The tests check the order of the token POST and the API GET, and how the process-wide
 * g_accessToken is obtained, reused, renewed once, or cleared. They also map failures,
 * cancellation, idle timeouts, a size limit, content encodings and certificate errors to result
 * codes. ServiceCallTest resets the global credentials around each test. Tests outside the fixture
 * set and clear the token themselves. HeldAnswer keeps a GET waiting inside the server so
 * cancellation and timeouts can be observed mid-request.
 */
#include "service/service_call.h"
#include "service/service_credentials.h"
#include "service/service_http.h"
#include "service/service_path.h"

#include "support/fake_update_service.h"
#include "support/raw_tls_server.h"
#include "support/silent_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// An ordinary answer that classifies as kServiceOk. It is used as a plain body and as the base
// that the length test pads.
const std::string kOrdinary = Envelope(R"("1.2.3.4")");

class ServiceCallTest : public ::testing::Test {
protected:
    // The token and credentials are globals shared by every test, so each test starts with no
    // token and known credentials. The password holds "&", a blank, "=" and "+", all of which must
    // be encoded in the token form.
    void SetUp() override
    {
        g_accessToken.Clear();
        g_serviceUser.Set("kestrovane-user");
        g_servicePassword.Set("p&ss word=1+");
    }
    // Cleared so that tests outside this fixture never see a token or credentials left behind.
    void TearDown() override
    {
        g_accessToken.Clear();
        g_serviceUser.Clear();
        g_servicePassword.Clear();
    }

    int Call(std::string& answer, const std::atomic<int>* cancel = nullptr)
    {
        return CallServiceApi("GetNewVersion", "1.0.0.12", answer, cancel, service.Endpoint());
    }

    FakeUpdateService service;
};

TEST_F(ServiceCallTest, FirstCallRequestsATokenThenSendsOneGet)
{
    service.Answer("/api/GetNewVersion/1.0.0.12/", kOrdinary);
    std::string answer;
    EXPECT_EQ(Call(answer), kServiceOk);
    EXPECT_EQ(answer, kOrdinary);
    EXPECT_EQ(service.methodsSeen(), (std::vector<std::string>{"POST", "GET"}));
    // Worked encoding of the password "p&ss word=1+": "&" becomes %26, the blank %20 (not "+"),
    // "=" %3D and "+" %2B.
    EXPECT_EQ(service.tokenForms(),
              std::vector<std::string>{"Username=kestrovane-user&Password=p%26ss%20word%3D1%2B&grant_type=password"});
    ASSERT_EQ(service.gets().size(), 1u);
    // "token-1" is the first token the service hands out.
    EXPECT_EQ(service.gets()[0].authorization, "Bearer token-1");
    EXPECT_EQ(g_accessToken.Get(), "token-1");

    // The token is kept for the next call.
    EXPECT_EQ(Call(answer), kServiceOk);
    // The second call sends only a GET, so a token once stored is reused.
    EXPECT_EQ(service.methodsSeen(), (std::vector<std::string>{"POST", "GET", "GET"}));
}

TEST_F(ServiceCallTest, NewTokenRefusedGivesFourAfterOneGet)
{
    // The GET made with the just-issued token is refused. A freshly obtained token is not renewed,
    // so the call ends after one GET, and the answer string is left as it was.
    service.RefuseToken("token-1");
    service.Answer("/api/GetNewVersion/1.0.0.12/", kOrdinary);
    std::string answer = "untouched";
    EXPECT_EQ(Call(answer), kServiceTokenRefused);
    EXPECT_EQ(answer, "untouched");
    EXPECT_EQ(service.methodsSeen(), (std::vector<std::string>{"POST", "GET"}));
}

// A held token that is refused leads to one token POST and one retried GET. The equal remote ports
// show the retry used the same connection.
TEST_F(ServiceCallTest, HeldTokenRefusedIsRenewedOnceOnTheSameConnection)
{
    g_accessToken.Set("expired");
    service.Answer("/api/GetNewVersion/1.0.0.12/", kOrdinary);
    std::string answer;
    EXPECT_EQ(Call(answer), kServiceOk);
    EXPECT_EQ(answer, kOrdinary);
    EXPECT_EQ(service.methodsSeen(), (std::vector<std::string>{"GET", "POST", "GET"}));
    const auto gets = service.gets();
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].authorization, "Bearer expired");
    EXPECT_EQ(gets[1].authorization, "Bearer token-1");
    EXPECT_EQ(gets[0].remotePort, gets[1].remotePort); // the same connection
    EXPECT_EQ(g_accessToken.Get(), "token-1");
}

TEST_F(ServiceCallTest, HeldTokenRefusedAndRenewedTokenRefusedGivesFour)
{
    g_accessToken.Set("expired");
    // The renewed token is refused too. Renewal happens only once, so there is no second POST and
    // no third GET.
    service.RefuseToken("token-1");
    service.Answer("/api/GetNewVersion/1.0.0.12/", kOrdinary);
    std::string answer;
    EXPECT_EQ(Call(answer), kServiceTokenRefused);
    EXPECT_EQ(service.methodsSeen(), (std::vector<std::string>{"GET", "POST", "GET"}));
}

TEST_F(ServiceCallTest, RenewalThatFailsGivesOne)
{
    g_accessToken.Set("expired");
    // The renewal fails with HTTP 400. The call gives kServiceNoToken and the refused token is
    // dropped, not kept.
    service.AnswerTokenRequests(400, R"({"error":"invalid_grant"})");
    service.Answer("/api/GetNewVersion/1.0.0.12/", kOrdinary);
    std::string answer;
    EXPECT_EQ(Call(answer), kServiceNoToken);
    EXPECT_TRUE(g_accessToken.Empty());
}

TEST(ServiceCallUnreachable, WithoutTokenTheTokenRequestFailsFirst)
{
    // No token means the token POST comes first, so a closed port shows as kServiceNoToken. With a
    // held token the GET comes first, so the same port gives kServiceNoConnection.
    const RefusingPort closed;
    ServiceEndpoint endpoint;
    endpoint.host = "127.0.0.1:" + std::to_string(closed.port());
    std::string answer;

    g_accessToken.Clear();
    EXPECT_EQ(CallServiceApi("GetNewVersion", "1", answer, nullptr, endpoint), kServiceNoToken);

    g_accessToken.Set("held");
    EXPECT_EQ(CallServiceApi("GetNewVersion", "1", answer, nullptr, endpoint), kServiceNoConnection);
    EXPECT_EQ(g_accessToken.Get(), "held"); // no token request was made
    g_accessToken.Clear();
}

TEST_F(ServiceCallTest, AnAnswerLongerThanAnyTheServiceGivesFailsAsUnanswered)
{
    // An ordinary answer padded with blanks to the longest taken, and to one byte more.
    for (const size_t extra : {size_t{0}, size_t{1}}) {
        std::string body = kOrdinary;
        // The blanks go before the final character. With extra 0 the body is exactly
        // kOrdinary.size() + (kLongestServiceAnswer - kOrdinary.size()) = kLongestServiceAnswer
        // bytes and is taken. With extra 1 it is one byte over, and the answer stays empty.
        body.insert(body.size() - 1, kLongestServiceAnswer - kOrdinary.size() + extra, ' ');
        // Each round gets its own version, so its own route.
        const std::string version = "1." + std::to_string(extra);
        service.Answer("/api/GetNewVersion/" + version + "/", body);
        std::string answer;
        EXPECT_EQ(CallServiceApi("GetNewVersion", version, answer, nullptr, service.Endpoint()),
                  extra == 0 ? kServiceOk : kServiceNoAnswer)
            << extra;
        EXPECT_EQ(answer.size(), extra == 0 ? kLongestServiceAnswer : 0u);
    }
}

TEST_F(ServiceCallTest, AnEncodedAnswerIsNoAnswer)
{
    // The body is not the answer's text once it is encoded, whatever it holds.
    for (const char* coding : {"gzip", "br", "identity"}) {
        const std::string version = std::string("2.") + coding;
        service.Answer("/api/GetNewVersion/" + version + "/",
                       [coding](const httplib::Request&, httplib::Response& response) {
                           response.set_header("Content-Encoding", coding);
                           response.set_content(kOrdinary, "application/json");
                       });
        std::string answer;
        // Only "identity" counts as unencoded. gzip or br fail as unanswered even though the body
        // here is plain text.
        const bool plain = std::string(coding) == "identity";
        EXPECT_EQ(CallServiceApi("GetNewVersion", version, answer, nullptr, service.Endpoint()),
                  plain ? kServiceOk : kServiceNoAnswer)
            << coding;
        EXPECT_EQ(answer, plain ? kOrdinary : "") << coding;
    }

    // The same rule holds for the token request. It replaces the service's token route, and an
    // encoded token answer stores nothing.
    service.server.Post("/token", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Encoding", "gzip");
        response.set_content(R"({"access_token":"abc"})", "application/json");
    });
    g_accessToken.Clear();
    EXPECT_EQ(RequestAccessToken(service.Endpoint()), kTokenNoAnswer);
    EXPECT_TRUE(g_accessToken.Empty());
}

// HTTP/2 would leave copies of the request headers, the token among them, in memory that nothing
// overwrites: the token request and the call go in HTTP/1.1 to a server that offers HTTP/2 too.
TEST_F(ServiceCallTest, RequestsGoInHttp11EvenWhereHttp2IsOffered)
{
    const std::string token = R"({"access_token":"abc"})";
    RawTlsServer server(
        [&](const std::string& head) {
            const std::string& body = head.starts_with("POST ") ? token : kOrdinary;
            return RawTlsServer::Answer{AnswerHead(200, {"Content-Length: " + std::to_string(body.size())}) + body};
        },
        RawTlsServer::Http2Answer{token});
    // The CA bundle is the test server's own, so its certificate verifies and only the protocol
    // choice is under test.
    ServiceSettings settings;
    settings.host = server.host();
    settings.apiPath = "/api";
    settings.tokenPath = "/token";
    settings.caBundlePath = server.caBundlePath();
    std::string answer;

    EXPECT_EQ(CallServiceApi("GetNewVersion", "1.0.0.12", answer, nullptr, ChooseServiceEndpoint(settings)), kServiceOk);

    // Each recorded head is one request. Two heads, both starting with an HTTP/1.1 request line,
    // show that neither request was made in HTTP/2.
    const std::vector<std::string> heads = server.heads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_TRUE(heads[0].starts_with("POST /token HTTP/1.1\r\n")) << heads[0];
    EXPECT_TRUE(heads[1].starts_with("GET /api/GetNewVersion/1.0.0.12/ HTTP/1.1\r\n")) << heads[1];
}

TEST_F(ServiceCallTest, ClassifiesAnswersByTheirText)
{
    struct Case {
        std::string body;
        int status;
        int result;
    };
    // The rows show that keys are matched regardless of case. Error phrases in the returned text
    // are matched regardless of case as well ("fORBIDDEN"). The null-reference text has a code of
    // its own, and only kServiceOk writes the answer.
    const std::vector<Case> cases = {
        {kOrdinary, 200, kServiceOk},
        {kOrdinary, 500, kServiceOk}, // the body counts, not the HTTP status
        {R"({"ADDITIONALDATA":1,"extensiondata":{}})", 200, kServiceOk},
        {R"({"AdditionalData":null,"Status":0})", 200, kServiceErrorAnswer},
        {R"({"ExtensionData":{},"Status":0})", 200, kServiceErrorAnswer},
        {"<html>Service Unavailable</html>", 503, kServiceErrorAnswer},
        {Envelope(R"("fORBIDDEN")"), 200, kServiceErrorAnswer},
        {Envelope(R"("a request error here")"), 200, kServiceErrorAnswer},
        {Envelope(R"("ENDPOINT NOT FOUND")"), 200, kServiceErrorAnswer},
        {Envelope(R"("runtime error")"), 200, kServiceErrorAnswer},
        {Envelope(R"("Internal Server ERROR")"), 200, kServiceErrorAnswer},
        {Envelope(R"("Object reference not set to an instance of an object.")"), 200, kServiceNullReference},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // A distinct version per row keeps each row's route and body apart.
        const std::string version = "1." + std::to_string(i);
        service.Answer("/api/GetNewVersion/" + version + "/", cases[i].body, cases[i].status);
        std::string answer = "untouched";
        const int result = CallServiceApi("GetNewVersion", version, answer, nullptr, service.Endpoint());
        EXPECT_EQ(result, cases[i].result) << cases[i].body;
        EXPECT_EQ(answer, result == kServiceOk ? cases[i].body : "untouched") << cases[i].body;
    }
}

TEST_F(ServiceCallTest, ArgumentsCannotChangeThePath)
{
    struct Case {
        std::string arguments;
        std::string decodedPath; // where the server routes the request
        std::string target;      // what travelled
    };
    // The first row shows which characters are encoded in an argument. The blank, "/", "?" and "#"
    // are encoded; ";", ",", ":", "@", "!", "$", "&", "'", "(", ")", "*", "+", "=" and "~" travel
    // as they are. ".." is sent as %2E%2E, so it is not taken as a dot segment, while the server
    // still routes it under its decoded form.
    const std::vector<Case> cases = {
        {JoinServiceArguments({"-", "AB 12/1?x#y", "8;1.0 b;;;0,1:@!$&'()*+=~"}),
         "/api/M/-/AB 12/1?x#y/8;1.0 b;;;0,1:@!$&'()*+=~/",
         "/api/M/-/AB%2012%2F1%3Fx%23y/8;1.0%20b;;;0,1:@!$&'()*+=~/"},
        {JoinServiceArguments({".."}), "/api/M/../", "/api/M/%2E%2E/"},
    };
    for (const Case& c : cases) {
        std::string target;
        // The handler runs before the response is sent, so target is set by the time
        // CallServiceApi returns.
        service.Answer(c.decodedPath, [&](const httplib::Request& request, httplib::Response& response) {
            target = request.target;
            response.set_content(kOrdinary, "application/json");
        });
        std::string answer;
        EXPECT_EQ(CallServiceApi("M", c.arguments, answer, nullptr, service.Endpoint()), kServiceOk) << c.target;
        EXPECT_EQ(target, c.target);
    }
}

// A GET that the service holds until the test lets it go. The handler shares the state, which
// may outlive the test's own copy.
class HeldAnswer {
public:
    HttpsServer::Handler Handler(std::function<void()> onArrival)
    {
        // The handler holds its own copy of the shared state, so it stays valid if the handler is
        // still running after the HeldAnswer object is gone. It runs onArrival, then waits up to
        // 30s for Release, and records a timeout in heldToTheEnd.
        return [state = state_, onArrival](const httplib::Request&, httplib::Response& response) {
            onArrival();
            if (state->released.wait_for(30s) == std::future_status::timeout) {
                state->heldToTheEnd = true;
            }
            response.set_content(kOrdinary, "application/json");
        };
    }
    // The promise's value can be set once only, so Release may be called at most once per
    // HeldAnswer.
    void Release() { state_->release.set_value(); }
    bool HeldToTheEnd() const { return state_->heldToTheEnd; }

private:
    struct State {
        std::promise<void> release;
        // Declared after release so that release is built first. The future is shared so that
        // every copy of the handler can wait on it.
        std::shared_future<void> released = release.get_future().share();
        // Atomic because the server's thread writes it and the test's thread reads it.
        std::atomic<bool> heldToTheEnd{false};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST_F(ServiceCallTest, CancelWhileTheGetIsOnItsWayEndsItAndLeavesTheFlagSet)
{
    std::atomic<int> cancel{0};
    HeldAnswer held;
    // The flag is raised only once the GET has reached the server, so the cancel hits a request
    // already in flight.
    service.Answer("/api/GetNewVersion/1.0.0.12/", held.Handler([&] { cancel = 1; }));
    std::string answer = "untouched";
    EXPECT_EQ(Call(answer, &cancel), kServiceCancelled);
    held.Release();
    // This is false only if Release came within 30s, that is, the call returned without waiting
    // for the held answer.
    EXPECT_FALSE(held.HeldToTheEnd()); // the call did not wait for the answer
    EXPECT_EQ(cancel, 1);
    EXPECT_EQ(answer, "untouched");
}

TEST_F(ServiceCallTest, CancelSetBeforeTheCallSendsNoGet)
{
    g_accessToken.Set("token-held");
    // The flag is already set and a token is held, so nothing needs sending: the server sees no
    // request at all.
    const std::atomic<int> cancel{1};
    std::string answer;
    EXPECT_EQ(Call(answer, &cancel), kServiceCancelled);
    EXPECT_EQ(service.server.requestCount(), 0);
}

// No token held and a service that takes the connection and says nothing: the cancel flag ends
// the token request itself, and the call says it was cancelled.
TEST_F(ServiceCallTest, CancelWhileTheTokenRequestWaitsEndsTheCall)
{
    // A server that accepts connections and never answers, so the token request hangs.
    SilentServer silent;
    ServiceSettings settings = service.Settings();
    settings.host = silent.host();
    // Shorter than the real ones, so that a call that misses the flag fails the test instead of hanging it.
    ServiceEndpoint endpoint = ChooseServiceEndpoint(settings);
    endpoint.connectTimeout = endpoint.idleTimeout = 30s;
    std::atomic<int> cancel{0};
    std::string answer = "untouched";
    auto call = std::async(std::launch::async,
                           [&] { return CallServiceApi("GetNewVersion", "1.0.0.12", answer, &cancel, endpoint); });
    // Waits up to about ten seconds for the token request's connection before raising the flag.
    for (int i = 0; i < 10000 && silent.connections() == 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(silent.connections(), 1);
    cancel = 1;
    // Five seconds is far below the 30s limits set above, so only the flag can have ended the call
    // in time.
    ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(call.get(), kServiceCancelled);
    EXPECT_EQ(answer, "untouched");
    EXPECT_TRUE(g_accessToken.Empty());
}

TEST_F(ServiceCallTest, SilentServiceEndsTheRequestAfterTheIdleTime)
{
    // A token obtained first, so that only the silent request meets the short idle time.
    RequestAccessToken(service.Endpoint());
    ASSERT_FALSE(g_accessToken.Empty());
    HeldAnswer held;
    service.Answer("/api/GetNewVersion/1.0.0.12/", held.Handler([] {}));
    ServiceEndpoint endpoint = service.Endpoint();
    // The handler holds the GET for up to 30s, so the 500ms idle limit ends the call first with
    // kServiceNoAnswer.
    endpoint.idleTimeout = 500ms;
    std::string answer = "untouched";
    EXPECT_EQ(CallServiceApi("GetNewVersion", "1.0.0.12", answer, nullptr, endpoint), kServiceNoAnswer);
    held.Release();
    EXPECT_FALSE(held.HeldToTheEnd());
    EXPECT_EQ(answer, "untouched");
}

TEST_F(ServiceCallTest, OverlappingCallsShareTheToken)
{
    service.Answer("/api/GetNewVersion/1.0.0.12/", kOrdinary);
    std::vector<std::future<int>> calls;
    // Four calls on their own threads all start with no token and must each succeed with the one
    // global token.
    for (int i = 0; i < 4; ++i) {
        calls.push_back(std::async(std::launch::async, [this] {
            std::string answer;
            return Call(answer);
        }));
    }
    for (auto& call : calls) {
        EXPECT_EQ(call.get(), kServiceOk);
    }
    EXPECT_FALSE(g_accessToken.Empty());
}

TEST_F(ServiceCallTest, TokenRequestResults)
{
    struct Case {
        int status;
        std::string body;
        int result;
    };
    const std::vector<Case> cases = {
        {200, R"({"access_token":"abc","token_type":"bearer"})", kTokenStored},
        {401, R"({"access_token":"abc"})", kTokenHttpError},
        {200, R"({"token_type":"bearer"})", kTokenMissing},
        {200, R"({"access_token":""})", kTokenMissing},
        {200, R"({"access_token":"a\r\nX-Injected: 1"})", kTokenMissing},
        {200, "not json", kTokenMissing},
    };
    for (const Case& c : cases) {
        // Each row starts from a held token. Any result but kTokenStored leaves the token empty: a
        // 401 with a token in its body, an empty token, a token holding CR LF that would split a
        // header line, or a body that is not JSON.
        g_accessToken.Set("earlier");
        service.AnswerTokenRequests(c.status, c.body);
        EXPECT_EQ(RequestAccessToken(service.Endpoint()), c.result) << c.body;
        EXPECT_EQ(g_accessToken.Get(), c.result == kTokenStored ? "abc" : "") << c.body;
    }
}

TEST(ServiceCallCertificate, UntrustedServerIsRefused)
{
    // The service's certificate does not verify against the endpoint's CA bundle.
    FakeUpdateService untrusted(HttpsServer::Certificate::Untrusted);
    untrusted.Answer("/api/GetNewVersion/1/", kOrdinary);
    std::string answer;

    g_accessToken.Clear();
    EXPECT_EQ(RequestAccessToken(untrusted.Endpoint()), kTokenNoAnswer);
    EXPECT_EQ(CallServiceApi("GetNewVersion", "1", answer, nullptr, untrusted.Endpoint()), kServiceNoToken);
    g_accessToken.Set("held");
    EXPECT_EQ(CallServiceApi("GetNewVersion", "1", answer, nullptr, untrusted.Endpoint()), kServiceNoConnection);
    // No request reached the handlers: each connection ended before a request was read.
    EXPECT_EQ(untrusted.server.requestCount(), 0);
    g_accessToken.Clear();
}

} // namespace
