/*
 * Tests the new-version check in parts: ReadNewVersionAnswer turns a query result and JSON answer
 * into an optional notice, NewVersionLinkText builds the link's words within a fixed length,
 * NewVersionThread sends the notice to a window, and AskServiceForNewVersion queries a local fake
 * service. A notice exists only for query result 0 with a usable version. A status of 7 marks it
 * as required unless the address is "null".
 */
#include "app/new_version.h"

#include "app/app_settings.h"
#include "service/service_credentials.h"
#include "support/fake_update_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

TEST(ReadNewVersionAnswer, TakesVersionAddressAndMandatoryStatus)
{
    struct Case {
        const char* name;
        int queryResult;
        std::string answer;
        bool named;
        std::string version;
        std::string address;
        bool required;
    };
    // Fields of a normal answer, added to every answer after the first two cases.
    const std::string ordinary = R"("ExtensionData":{},"ErrorMessage":null)";
    const std::vector<Case> cases = {
        {"no connection", -2, "", false, "", "", false},
        {"error answer", 3, R"({"Status":7,"AdditionalData":"2.0.0.1","returnString":"https://x/k.zip"})", false, "", "",
         false},
        {"optional", 0, R"({"Status":0,"AdditionalData":"2.0.0.1","returnString":"https://x/k.zip",)" + ordinary + "}",
         true, "2.0.0.1", "https://x/k.zip", false},
        {"mandatory", 0, R"({"Status":7,"AdditionalData":"2.0.0.1","returnString":"https://x/k.zip",)" + ordinary + "}",
         true, "2.0.0.1", "https://x/k.zip", true},
        {"empty address", 0, R"({"Status":0,"AdditionalData":"2.0.0.1","returnString":"",)" + ordinary + "}", true,
         "2.0.0.1", "", false},
        // "null" as the address turns the status into 1: a link without an address, and no lock.
        {"null address", 0, R"({"Status":7,"AdditionalData":"2.0.0.1","returnString":"null",)" + ordinary + "}", true,
         "2.0.0.1", "", false},
        {"null version", 0, R"({"Status":7,"AdditionalData":"null","returnString":"https://x/k.zip",)" + ordinary + "}",
         false, "", "", false},
        {"mandatory without version", 0, R"({"Status":7,"returnString":"https://x/k.zip",)" + ordinary + "}", false, "",
         "", false},
        {"no JSON", 0, "<html>ExtensionData AdditionalData</html>", false, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto notice = ReadNewVersionAnswer(c.queryResult, c.answer);
        ASSERT_EQ(notice.has_value(), c.named);
        if (notice) {
            EXPECT_EQ(notice->version, c.version);
            EXPECT_EQ(notice->address, c.address);
            EXPECT_EQ(notice->required, c.required);
        }
    }
}

TEST(NewVersionLinkText, ALongVersionIsCutSoThatTheLinkFits)
{
    EXPECT_EQ(NewVersionLinkText("2.0.0.1"), "Kestrovane 2.0.0.1 available. Click here to download the new version.");
    // The fixed words take 62 characters, so 30 of the 120 version characters remain: 62 + 30 + 7
    // = 99.
    const std::string link = NewVersionLinkText(std::string(120, '9'));
    // With "<a>" and "</a>" around it, the link holds 99 characters.
    EXPECT_EQ(link.size() + 7, 99u);
    EXPECT_EQ(link, "Kestrovane " + std::string(30, '9') + " available. Click here to download the new version.");
}

// A window that records the texts of the messages it receives.
class RecordingTarget : public MainWindowTarget {
public:
    struct Received {
        // The texts are copied out of the payload's pointers, so the record does not depend on
        // what the sender keeps alive.
        MainWindowMessage message;
        std::string version;
        std::string address;
    };

    LResult Send(MainWindowMessage message, WParam, MessagePayload payload) override
    {
        // Every message this window receives here is taken to carry NewVersionTexts.
        const NewVersionTexts texts = PayloadAs<NewVersionTexts>(payload);
        received.push_back({message, *texts.version, *texts.address});
        return 0;
    }

    std::vector<Received> received;
};

// The query records the version it was asked for, fills the answer only on result 0, and returns
// the given result.
NewVersionQuery Answering(int result, std::string answer, std::string* askedVersion = nullptr)
{
    return [=](const std::string& programVersion, std::string& out, const std::atomic<int>&) {
        if (askedVersion != nullptr) {
            *askedVersion = programVersion;
        }
        if (result == 0) {
            out = answer;
        }
        return result;
    };
}

const std::string kMandatory =
    R"({"Status":7,"AdditionalData":"2.0.0.1","returnString":"https://example.com/k.zip","ExtensionData":{}})";

TEST(NewVersionThread, AMandatoryVersionIsAnnouncedThenLocks)
{
    RecordingTarget window;
    std::atomic<int> cancel{0};
    std::string asked;
    // The thread's function runs on the test's own thread, so all sends have finished when it
    // returns.
    NewVersionThread(window, Answering(0, kMandatory, &asked), "1.0.3.10", cancel);
    EXPECT_EQ(asked, "1.0.3.10");
    ASSERT_EQ(window.received.size(), 2u);
    // The notice is sent first and the lock second, with the same version and address in both.
    EXPECT_EQ(window.received[0].message, WM_NEW_VERSION);
    EXPECT_EQ(window.received[1].message, WM_NEW_VERSION_REQUIRED);
    for (const auto& received : window.received) {
        EXPECT_EQ(received.version, "2.0.0.1");
        EXPECT_EQ(received.address, "https://example.com/k.zip");
    }
}

TEST(NewVersionThread, SendsNothingAfterAFailureOrOnceCancelled)
{
    RecordingTarget window;
    std::atomic<int> cancel{0};
    NewVersionThread(window, Answering(-2, ""), "1.0", cancel);
    NewVersionThread(window, Answering(1, ""), "1.0", cancel);
    // Cancelled before a mandatory answer that would otherwise send two messages.
    cancel = 1;
    NewVersionThread(window, Answering(0, kMandatory), "1.0", cancel);
    EXPECT_TRUE(window.received.empty());
}

TEST(AskServiceForNewVersion, AsksTheConfiguredServiceWithTheProgramVersion)
{
    FakeUpdateService service;
    // The fake service answers only at the path that carries the program version passed below.
    service.Answer("/api/GetNewVersion/1.0.3.10/", kMandatory);
    g_appSettings.service = service.Settings();
    g_serviceUser.Set("user");
    g_servicePassword.Set("password");

    std::string answer;
    std::atomic<int> cancel{0};
    const int result = AskServiceForNewVersion("1.0.3.10", answer, cancel);
    const auto notice = ReadNewVersionAnswer(result, answer);
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->version, "2.0.0.1");
    EXPECT_TRUE(notice->required);

    // Resets the globals by hand, since a plain TEST has no window fixture to do it.
    g_appSettings = AppSettings{};
    g_serviceUser.Clear();
    g_servicePassword.Clear();
    g_accessToken.Clear();
}

} // namespace
